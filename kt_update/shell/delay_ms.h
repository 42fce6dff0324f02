#pragma once
// Waits the given time on a monotonic clock; on the UI thread the window keeps handling its
// events meanwhile, on any other thread it is a plain pause.
void delay_ms(int ms);
