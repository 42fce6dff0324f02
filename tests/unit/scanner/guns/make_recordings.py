#!/usr/bin/env python3
"""Writes the keyboard-mode gun recordings the scanner tests replay (evemu event lines).

Time stamps are written as seconds.microseconds with the microseconds unpadded: umockdev reads a
zero-padded field such as 004000 as an octal number.
"""
import os

KEY = {'esc': 1, 'minus': 12, 'equal': 13, 'tab': 15, 'leftbrace': 26, 'rightbrace': 27, 'enter': 28,
       'leftctrl': 29, 'semicolon': 39, 'apostrophe': 40, 'grave': 41, 'leftshift': 42, 'backslash': 43,
       'comma': 51, 'dot': 52, 'slash': 53, 'leftalt': 56, 'space': 57, 'numlock': 69, 'f8': 66,
       'kp7': 71, 'kp8': 72, 'kp9': 73, 'kpminus': 74, 'kp4': 75, 'kp5': 76, 'kp6': 77, 'kpplus': 78,
       'kp1': 79, 'kp2': 80, 'kp3': 81, 'kp0': 82, 'kpdot': 83, 'kpasterisk': 55, 'kpslash': 98}
for i, c in enumerate('1234567890'):
    KEY[c] = 2 + i
for row, start in (('qwertyuiop', 16), ('asdfghjkl', 30), ('zxcvbnm', 44)):
    for i, c in enumerate(row):
        KEY[c] = start + i
UNSHIFTED = {'-': 'minus', '=': 'equal', '[': 'leftbrace', ']': 'rightbrace', ';': 'semicolon',
             "'": 'apostrophe', '`': 'grave', '\\': 'backslash', ',': 'comma', '.': 'dot', '/': 'slash',
             ' ': 'space'}
SHIFTED = dict(zip('!@#$%^&*()', '1234567890'))
SHIFTED.update({'_': 'minus', '+': 'equal', '{': 'leftbrace', '}': 'rightbrace', ':': 'semicolon',
                '"': 'apostrophe', '~': 'grave', '|': 'backslash', '<': 'comma', '>': 'dot', '?': 'slash'})


class Recording:
    def __init__(self, comment):
        self.lines = ['# EVEMU 1.3', '# ' + comment]
        self.us = 1000000

    def record(self, kind, code, value):
        self.lines.append('E: %d.%d %04x %04x %d' % (self.us // 1000000, self.us % 1000000, kind, code, value))

    def report(self, code, value, step=2000):
        self.us += step
        self.record(1, code, value)
        self.record(0, 0, 0)

    def tap(self, name):
        self.report(KEY[name], 1)
        self.report(KEY[name], 0)

    def chord(self, held, name):
        self.report(KEY[held], 1)
        self.tap(name)
        self.report(KEY[held], 0)

    def text(self, text):
        for c in text:
            if c.isascii() and c.isalpha() and c.isupper():
                self.chord('leftshift', c.lower())
            elif c in SHIFTED:
                self.chord('leftshift', SHIFTED[c])
            elif c in UNSHIFTED:
                self.tap(UNSHIFTED[c])
            elif c.isascii():
                self.tap(c)
            else:
                self.alt_code(c)

    def alt_code(self, c, numlock=False):
        raw = c.encode('gbk')
        code = raw[0] if len(raw) == 1 else raw[0] << 8 | raw[1]
        if numlock:
            self.tap('numlock')
        self.report(KEY['leftalt'], 1)
        for digit in str(code):
            self.tap('kp' + digit)
        self.report(KEY['leftalt'], 0)
        if numlock:
            self.tap('numlock')

    def append(self, name, pause=500000):
        """The records of another recording, after a pause."""
        start = self.us + pause
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), name)) as recorded:
            for line in recorded:
                if line.startswith('E: '):
                    stamp, kind, code, value = line[3:].split()
                    seconds, micro = stamp.split('.')
                    self.us = start + int(seconds) * 1000000 + int(micro)
                    self.record(int(kind, 16), int(code, 16), int(value))
        return self

    def write(self, name):
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), name), 'w') as out:
            out.write('\n'.join(self.lines) + '\n')


ENTERPRISE = 'N:杭州青禾商贸有限公司→S:91330106MA2B7XXXX→J:661234567890→D:'


def alt_enterprise(numlock):
    r = Recording('Alt+keypad GBK codes for everything outside ASCII' + (', NumLock pressed around each' if numlock else ''))
    for c in ENTERPRISE:
        if c.isascii():
            r.text(c)
        else:
            r.alt_code(c, numlock)
    r.tap('enter')
    return r


def keypad_digits():
    r = Recording('Digits, dot and operators from the keypad, NumLock never pressed')
    keypad = {',': 'comma', '.': 'kpdot', '-': 'kpminus', '+': 'kpplus', '*': 'kpasterisk', '/': 'kpslash'}
    for c in '01,04,044031900111,12345678,1280.50,20261218,-+*/':
        r.tap(keypad.get(c, 'kp' + c))
    r.tap('enter')
    return r


def group_separators(function_key):
    r = Recording('GS1 data with GS as ' + ('the F8 key' if function_key else 'Ctrl+]'))
    for i, field in enumerate(['0104012345678901', '10ABC123', '21XYZ']):
        if i and function_key:
            r.tap('f8')
        elif i:
            r.chord('leftctrl', 'rightbrace')
        r.text(field)
    r.tap('enter')
    return r


def overflow_with_shift_held():
    r = Recording('The input queue overflowed while Shift was held; Shift was released among the lost records')
    r.report(KEY['leftshift'], 1)
    for c in 'abc':
        r.tap(c)
    r.us += 2000
    r.record(0, 3, 0)            # SYN_DROPPED
    r.record(1, KEY['h'], 1)     # the newest record, kept by the kernel
    r.record(0, 0, 0)
    r.report(KEY['h'], 0)
    r.tap('i')
    r.tap('j')
    r.tap('enter')
    r.text('next-1')
    r.tap('enter')
    return r


def many_scans(count):
    r = Recording('%d short scans one after another' % count)
    for i in range(1, count + 1):
        r.text('S%02d' % i)
        r.tap('enter')
    return r


alt_enterprise(False).write('alt_enterprise.evemu')
alt_enterprise(True).write('alt_enterprise_numlock.evemu')
keypad_digits().write('keypad_digits.evemu')
group_separators(False).write('group_separators.evemu')
group_separators(True).write('group_separators_f8.evemu')
overflow_with_shift_held().write('overflow_shift_held.evemu')
alt_enterprise(False).append('invoice_us.evemu').write('alt_then_invoice.evemu')
many_scans(66).write('many_scans.evemu')
