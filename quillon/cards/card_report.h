#pragma once
// One printed A4 card: text and picture objects found by name, prepared and previewed.
class CardReport {
public:
    virtual ~CardReport() = default;
};
