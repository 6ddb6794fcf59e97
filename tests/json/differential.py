#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""CPython's json module as the reference for the show file reader and writers.

The show file format reads and writes JSON by the same rules as CPython's json module: json.loads of
the strictly UTF-8-decoded bytes (a BOM is refused), then json.dumps(doc, ensure_ascii=False) with
separators (",", ":") for the compact form and indent=2 for the indented one, encoded strictly as
UTF-8 (a lone surrogate makes the write fail). This script records CPython's verdict on each input
so the C++ tests can demand the same of our reader and writers.

    differential.py --out FILE               generated cases (seeded, deterministic)
    differential.py --corpus DIR --out FILE  every file below DIR, in sorted order

Output: a header line, then one line per case with tab-separated fields
    id, label, input (hex), read verdict, compact output (hex), indented output (hex)
where the verdict is "accept", "refuse" or "limit" (CPython's recursion limit stopped it, so it
gives no verdict), and an output is "-" when there is none or writing it fails. A last line
"# end N" tells the reader that the file is complete. Standard library only.
"""

import argparse
import decimal
import json
import math
import os
import random
import struct
import sys

HEADER = "# velkin json oracle 1"
SEED = 0x5E1C1E
# Generated nesting stays far below CPython's recursion limit, which would otherwise decide.
MAX_GENERATED_DEPTH = 200

if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(4300)
    _parse_int = None
else:
    # Interpreters from before the integer digit limit: apply the same limit by hand.
    def _parse_int(text):
        if len(text.lstrip("-")) > 4300:
            raise ValueError("Exceeds the limit (4300 digits) for integer string conversion")
        return int(text)


# ---- CPython's verdict ---------------------------------------------------------------------------

def _encode(text):
    try:
        return text.encode("utf-8")
    except UnicodeEncodeError:
        return None


def verdict(data):
    """(read verdict, compact bytes or None, indented bytes or None) for the input bytes."""
    try:
        text = data.decode("utf-8")
        doc = json.loads(text) if _parse_int is None else json.loads(text, parse_int=_parse_int)
    except RecursionError:
        return "limit", None, None
    except ValueError:  # JSONDecodeError, UnicodeDecodeError, the integer digit limit
        return "refuse", None, None
    try:
        compact = json.dumps(doc, ensure_ascii=False, separators=(",", ":"))
        indented = json.dumps(doc, ensure_ascii=False, indent=2)
    except RecursionError:
        return "limit", None, None
    return "accept", _encode(compact), _encode(indented)


def _hex(data):
    return "-" if data is None else data.hex()


def record(out, case_id, label, data):
    read, compact, indented = verdict(data)
    label = "".join(c if 32 <= ord(c) < 127 and c != "\t" else "?" for c in label)
    out.write("\t".join([case_id, label, data.hex(), read, _hex(compact), _hex(indented)]))
    out.write("\n")
    return read


# ---- Generated cases -----------------------------------------------------------------------------

def _double(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


class Generator:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.cases = []  # (label, bytes)

    def add(self, label, data):
        if isinstance(data, str):
            data = data.encode("utf-8")
        self.cases.append((label, data))

    # -- numbers --

    def integer_text(self, digits, negative=False):
        rng = self.rng
        text = str(rng.randint(1, 9)) + "".join(str(rng.randint(0, 9)) for _ in range(digits - 1))
        return ("-" if negative else "") + text

    def integers(self):
        for text in ["0", "-0", "1", "-1", "10", "999999999999999999", "-999999999999999999",
                     "1000000000000000000", "9223372036854775807", "-9223372036854775807",
                     "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
                     "18446744073709551615", "18446744073709551616", "-18446744073709551616",
                     "99999999999999999999999999999999999999", str(2 ** 200), str(-(2 ** 256))]:
            self.add("int edge", text)
            self.add("int edge in array", "[" + text + "," + text + "]")
        lengths = list(range(1, 41)) + list(range(50, 1001, 50)) + list(range(1250, 4251, 250))
        lengths += [4298, 4299, 4300, 4301, 4302, 4500, 5000]
        for n in lengths:
            for negative in (False, True):
                self.add("int %d digits" % n, self.integer_text(n, negative))
        for n in (4300, 4301):
            self.add("int %d digits with leading minus" % n, "-" + "9" * n)
            self.add("int %d digits in object" % n, '{"n":' + self.integer_text(n) + "}")
            self.add("int %d digits as float" % n, self.integer_text(n) + ".0")
            self.add("int %d digits with exponent" % n, self.integer_text(n) + "e-4000")

    def float_variants(self, d):
        """Ways to spell the finite double d: its repr and spellings CPython reads the same way."""
        rng = self.rng
        r = repr(d)
        yield "repr", r
        sign = "-" if r.startswith("-") else ""
        mantissa, _, exp = r.lstrip("-").partition("e")
        exp = int(exp or 0)
        whole, _, frac = mantissa.partition(".")
        digits = (whole + frac).lstrip("0") or "0"
        # value = 0.digits... rebuilt as digits x 10^point
        point = exp - len(frac)
        if digits != "0":
            stripped = digits.rstrip("0")
            point += len(digits) - len(stripped)
            digits = stripped
        yield "int mantissa", "%s%se%d" % (sign, digits, point)
        yield "upper E", "%s%s.%sE%+d" % (sign, digits[0], digits[1:] or "0",
                                          point + len(digits) - 1)
        yield "exp zeros", "%s%s.%se%s%03d" % (sign, digits[0], digits[1:] or "0",
                                               "-" if point + len(digits) - 1 < 0 else "+",
                                               abs(point + len(digits) - 1))
        yield "trailing zeros", "%s%s%s" % (sign, mantissa if "." in mantissa else mantissa + ".0",
                                            "0" * rng.randint(1, 30)) + ("e%d" % exp if exp else "")
        if rng.random() < 0.2:
            zeros = rng.randint(1, 400)
            yield "leading frac zeros", "%s0.%s%se%d" % (sign, "0" * zeros, digits,
                                                         point + zeros + len(digits))
        if rng.random() < 0.25:
            # The exact binary value in decimal: up to ~770 significant digits.
            yield "exact decimal", sign + str(abs(decimal.Decimal(d)))

    def midpoints(self, d):
        """Texts at, just below and just above the midpoint to the next double up."""
        if d < 0 or math.isinf(math.nextafter(d, math.inf)):
            return
        with decimal.localcontext() as ctx:
            ctx.prec = 1200
            mid = (decimal.Decimal(d) + decimal.Decimal(math.nextafter(d, math.inf))) / 2
            yield "midpoint", str(mid)
            yield "midpoint-", str(mid.next_minus())
            yield "midpoint+", str(mid.next_plus())

    def floats(self):
        rng = self.rng
        specials = [0.0, -0.0, 1.0, -1.0, 0.5, 0.1, 0.2, 0.3, 1 / 3, 2 / 3, 100.0, 1e22, 1e23,
                    5e-324, -5e-324, 1e-323, 2.2250738585072014e-308, 2.225073858507201e-308,
                    2.2250738585072009e-308, sys.float_info.max, -sys.float_info.max,
                    sys.float_info.epsilon, 1e-05, 9.999999999999999e-05, 0.0001, 0.00011,
                    1e15, 999999999999999.9, 9999999999999998.0, 1e16, 1.0000000000000002e16,
                    123456789012345680.0, 2.0 ** 53, 2.0 ** 53 + 2, 2.0 ** 63, 2.0 ** 64,
                    1.7976931348623157e308, 4.9406564584124654e-324, 1.5e20, 1e-7, 0.46,
                    12345.678, 1e100, 1e-100, 8.98846567431158e307]
        for d in specials:
            for name, text in self.float_variants(d):
                self.add("float special " + name, text)
            for name, text in self.midpoints(d):
                self.add("float special " + name, text)
        pool = []
        for _ in range(700):  # any bit pattern: every exponent
            bits = rng.getrandbits(64)
            d = _double(bits)
            if math.isfinite(d):
                pool.append(d)
        for _ in range(200):  # subnormals
            pool.append(_double(rng.getrandbits(52) | (rng.getrandbits(1) << 63)))
        for _ in range(200):  # the exponent limits
            e = rng.choice([rng.randint(0, 8), rng.randint(2038, 2046)])
            pool.append(_double((rng.getrandbits(1) << 63) | (e << 52) | rng.getrandbits(52)))
        for _ in range(400):  # around the switch between plain and exponent notation
            pool.append(rng.random() * 10.0 ** rng.randint(-8, 20) * rng.choice([1, -1]))
        for _ in range(100):  # short decimal values
            pool.append(float("%d.%d" % (rng.randint(0, 999), rng.randint(0, 99))))
        for _ in range(600):  # few significant digits at any scale, as show values mostly are
            digits = rng.randint(1, 16)
            pool.append(rng.randint(1, 10 ** digits) / 10 ** rng.randint(0, digits + 6))
        for i, d in enumerate(pool):
            variants = list(self.float_variants(d))
            self.add("float repr", variants[0][1])
            for name, text in rng.sample(variants[1:], 2):
                self.add("float " + name, text)
            if i % 8 == 0:
                for name, text in self.midpoints(abs(d)):
                    self.add("float " + name, text)
        for i in range(0, len(pool) - 5, 5):
            self.add("floats in array", "[" + ",".join(repr(d) for d in pool[i:i + 5]) + "]")

    def out_of_range(self):
        for text in ["1e400", "-1e400", "1E400", "1e309", "-1e309", "1.8e308",
                     "1.7976931348623158e308", "1.7976931348623159e308", "-1.7976931348623159e308",
                     "179769313486231580793728971405303415079934132710037826936173778980444968"
                     "292764750946649017977587207096330286416692887910946555547851940402630657"
                     "488671505820681908902000708383676273854845817711531764475730270069855571"
                     "366959622842914819860834936475292719074168444365510704342711559699508093"
                     "0428800000000000000000000000000000000000000000000000000000000.0",
                     "1" + "0" * 400 + ".0", "-" + "9" * 320 + ".5",
                     "1e-400", "-1e-400", "1e-324", "-1e-324", "2e-324", "3e-324",
                     "2.4703282292062327e-324", "2.4703282292062328e-324",
                     "-2.4703282292062328e-324", "0e400", "0.0e-400", "-0e400", "0.0E+99999",
                     "1e99999999999999999999", "-1e99999999999999999999",
                     "1e-99999999999999999999", "-1e-99999999999999999999",
                     "123.456e-99999", "0." + "0" * 500 + "1e400", "0." + "0" * 500 + "1e900",
                     "100e-402", "0.001e311", "1000e305", "10e307", "0.1e-322",
                     "[1e400,-1e400,1e-400,NaN]", '{"big":1e1000,"tiny":-1e-1000}']:
            self.add("float out of range", text)

    def nan_infinity(self):
        for text in ["NaN", "Infinity", "-Infinity", "[NaN,Infinity,-Infinity]",
                     '{"a":NaN,"b":-Infinity}', " NaN ", "[ -Infinity ]",
                     # near misses
                     "nan", "NAN", "-NaN", "+NaN", "NaN0", "NaNa", "Na", "N", "-NaN", "Inf",
                     "Infinit", "-Infinit", "-Inf", "infinity", "-infinity", "INFINITY",
                     "+Infinity", "Infinityy", "- Infinity", "--Infinity", "[Infinity1]",
                     "[-Infinity-]", "Infinity.0", "NaN.5", "1NaN", "[NaN,", "I", "-I", "-"]:
            self.add("nan/infinity", text)

    def number_spellings(self):
        for text in ["0.50", "1E2", "1e+0", "-0.0", "-0", "0.0", "0e0", "0E-0", "-0e-0",
                     "1.0", "1.000000000000000005", "1.5e+20", "1e-05", "10000000000000000999",
                     "1e6", "1E+6", "1e006", "0.0001", "0.00001", "1e15", "1e16", "100.0e-2",
                     "123456789012345678901234567890e-10", "0.1e1", "0.00000000000000000001e20",
                     # around 15 significant digits and 22 decimals
                     "123456789012345.0", "123456789012345.6", "12345678901234.56",
                     "999999999999999.9", "999999999999999.0", "9007199254740993.0",
                     "0.1234567890123456789", "0.123456789012345", "0.1234567890123456",
                     "0.0000000000000000000001", "0.00000000000000000000001",
                     "0.0000000000000000000000123456789012345", "-0.000",
                     "-0.0000000000000000000000",
                     "1.00000000000000000000000", "0.30000000000000004", "0.3000000000000000444",
                     # malformed spellings
                     "01", "-01", "00", "00.5", "1.", "-1.", "1.e5", ".5", "-.5", "+1", "+0",
                     "1e", "1e+", "1E-", "1e+-1", "1ee1", "1.5.5", "0x10", "0X1F", "1_000",
                     "1,000", "--1", "- 1", "-a", "1.0e", "[1.]", "[.5]", "[01]", "[-]",
                     "1e1.5", "١", "１", "0.5f", "1d", "1L", "2.", "[1e]", "{\"a\":1.}"]:
            self.add("number spelling", text)
            self.add("number spelling in array", "[" + text + "]")

    # -- strings --

    SHORT_ESCAPES = {'"': '\\"', "\\": "\\\\", "/": "\\/", "\b": "\\b", "\f": "\\f", "\n": "\\n",
                     "\r": "\\r", "\t": "\\t"}

    def random_char(self):
        rng = self.rng
        kind = rng.random()
        if kind < 0.35:
            return chr(rng.randint(0x20, 0x7E))
        if kind < 0.45:
            return rng.choice(list(self.SHORT_ESCAPES))
        if kind < 0.52:
            return chr(rng.randint(0, 0x1F))
        if kind < 0.55:
            return "\x7f"
        if kind < 0.65:
            return chr(rng.randint(0x80, 0x7FF))
        if kind < 0.78:
            return chr(rng.choice([rng.randint(0x800, 0xD7FF), rng.randint(0xE000, 0xFFFF),
                                   0x2028, 0x2029, 0xFEFF, 0xFFFE, 0xFFFF, 0xFDD0]))
        if kind < 0.90:
            return chr(rng.choice([rng.randint(0x10000, 0x10FFFF), 0x1F600, 0x10FFFF, 0x10000]))
        return chr(rng.randint(0xD800, 0xDFFF))  # lone surrogate: only as an escape

    def random_string(self, length=None):
        rng = self.rng
        if length is None:
            length = rng.choice([0, 1, 2, 3, 5, 8, 13, 14, 15, 16, 30, 100])
        return "".join(self.random_char() for _ in range(length))

    def string_literal(self, text):
        """Text as a JSON string, each character spelled at random (raw, short or \\u escape)."""
        rng = self.rng
        out = ['"']
        for ch in text:
            cp = ord(ch)
            choices = []
            if ch in self.SHORT_ESCAPES:
                choices.append(self.SHORT_ESCAPES[ch])
            if cp >= 0x20 and ch not in '"\\' and not 0xD800 <= cp <= 0xDFFF:
                choices += [ch, ch, ch]
            if cp < 0x10000:
                choices.append("\\u%04x" % cp)
                choices.append("\\u%04X" % cp)
            else:
                hi = 0xD800 + ((cp - 0x10000) >> 10)
                lo = 0xDC00 + ((cp - 0x10000) & 0x3FF)
                choices.append("\\u%04x\\u%04x" % (hi, lo))
                choices.append("\\u%04X\\u%04x" % (hi, lo))
            out.append(rng.choice(choices))
        out.append('"')
        return "".join(out)

    def strings(self):
        rng = self.rng
        for ch, esc in self.SHORT_ESCAPES.items():
            self.add("short escape", '"a' + esc + 'b"')
            self.add("short escape alone", '"' + esc + '"')
        for cp in range(0x20):
            self.add("control escaped", '"\\u%04x"' % cp)
            self.add("control raw", '"a' + chr(cp) + 'b"')
        self.add("control raw in key", '{"a\x01":1}')
        self.add("DEL raw", '"\x7f"')
        self.add("DEL escaped", '"\\u007f"')
        for text in ["\\ud83d\\ude00", "\\uD83D\\uDE00", "\\ud800\\udc00", "\\udbff\\udfff",
                     "\\ud800", "\\udfff", "\\udc00\\ud800", "\\ud800\\ud800\\udc00",
                     "\\ud800\\u0041", "\\ud800x", "\\ud800\\n", "\\ud800\\", "\\ud800\\u",
                     "\\ud800\\u12", "\\ud800\\uzzzz", "\\ud800\\udc0", "a\\udfffb",
                     "\\ud800\\ud800", "\\udbff\\ue000", "\\uDBFF\\uDFFF\\uDBFF",
                     "\\u00e9", "\\u00E9", "\\u0000", "\\u2028\\u2029", "\\ufeff", "\\uffff",
                     "\\u0041\\u0042", "é", "\u2028", "\ufeff", "\uffff", "\U0010ffff",
                     "😀", "\\/\\\\\\\"", "/", "'", "\\'", "\\x41", "\\U0041", "\\u41",
                     "\\u00G1", "\\u-123", "\\u+123", "\\a", "\\0", "\\ ", "\\e", "\\v",
                     "\\u 123", "\\u12345", "\\\\u0041", "abc\\", "\\", "\\\\\\"]:
            self.add("string escape", '"' + text + '"')
            self.add("string escape as key", '{"' + text + '":0}')
        for text in ["'abc'", "[\"a\",'b']", "{'a':1}", '"abc', '"', '["a', '{"a', '{"a":"b',
                     '"a"b"', '"""', 'abc', '"a\\"', "\u201cquote\u201d", '"\\"', '["\\"]']:
            self.add("string malformed", text)
        for _ in range(700):
            text = self.random_string()
            self.add("random string", self.string_literal(text))
        for _ in range(100):
            self.add("random key", "{" + self.string_literal(self.random_string()) + ":1}")
        for _ in range(30):
            self.add("long string", self.string_literal(self.random_string(rng.randint(200, 3000))))

    # -- structures --

    def random_scalar(self):
        rng = self.rng
        kind = rng.randint(0, 9)
        if kind == 0:
            return rng.choice(["true", "false", "null", "NaN", "Infinity", "-Infinity"])
        if kind <= 2:
            return str(rng.randint(-10 ** rng.randint(1, 30), 10 ** rng.randint(1, 30)))
        if kind <= 4:
            d = _double(rng.getrandbits(64))
            if not math.isfinite(d):
                d = rng.random()
            return rng.choice(list(self.float_variants(d)))[1]
        return self.string_literal(self.random_string(rng.choice([0, 1, 3, 6, 10])))

    def ws(self):
        rng = self.rng
        if rng.random() < 0.6:
            return ""
        return "".join(rng.choice(" \t\n\r") for _ in range(rng.randint(1, 4)))

    def random_value(self, depth, max_depth):
        rng = self.rng
        if depth >= max_depth or rng.random() < 0.35:
            return self.random_scalar()
        w = self.ws
        if rng.random() < 0.5:
            n = rng.choice([0, 0, 1, 2, 3, 5])
            items = [w() + self.random_value(depth + 1, max_depth) + w() for _ in range(n)]
            return "[" + (",".join(items) if items else w()) + "]"
        n = rng.choice([0, 0, 1, 2, 3, 5])
        keys = []
        members = []
        for _ in range(n):
            if keys and rng.random() < 0.3:
                key = rng.choice(keys)  # a duplicate: first place, last value
            else:
                key = self.string_literal(self.random_string(rng.choice([0, 1, 2, 4, 8])))
                keys.append(key)
            members.append(w() + key + w() + ":" + w() + self.random_value(depth + 1, max_depth)
                           + w())
        return "{" + (",".join(members) if members else w()) + "}"

    def structures(self):
        rng = self.rng
        for text in ["[]", "{}", "[[]]", "[{}]", '{"":{}}', '{"a":[]}', "[[],[[]],{}]",
                     "[ ]", "{ }", "[\n]", "{\t}", " [] ", "\n{}\r\n", "\r\n\t []",
                     "true", "false", "null", '""', "[true,false,null]",
                     '{"a":1,"a":2}', '{"a":1,"b":2,"a":3}', '{"a":{"x":1},"a":[2]}',
                     '{"a":1,"b":2,"a":3,"b":4,"c":5}', '{"":0,"":1}', '{"é":1,"e\\u0301":2,'
                     '"\\u00e9":3}', '[{"a":1,"a":1}]', '{"a":null,"a":{}}']:
            self.add("structure", text)
        for _ in range(150):  # larger objects, with repeated keys among their members
            pool = [self.string_literal(self.random_string(rng.choice([1, 2, 5, 20])))
                    for _ in range(rng.randint(3, 40))]
            members = [rng.choice(pool) + ":" + self.random_scalar()
                       for _ in range(rng.randint(9, 60))]
            self.add("large object", "{" + ",".join(members) + "}")
        for _ in range(900):
            self.add("random document", self.ws() + self.random_value(0, rng.randint(1, 8))
                     + self.ws())
        for depth in [1, 2, 10, 50, 100, 150, MAX_GENERATED_DEPTH]:
            self.add("nested arrays %d" % depth, "[" * depth + "1" + "]" * depth)
            self.add("nested objects %d" % depth, '{"k":' * depth + "[]" + "}" * depth)
            self.add("nested mixed %d" % depth, '[{"":' * (depth // 2) + "0" + "}]" * (depth // 2))
            self.add("nested unbalanced %d" % depth, "[" * depth + "]" * (depth - 1))
            self.add("nested overclosed %d" % depth, "[" * depth + "]" * (depth + 1))

    def whitespace(self):
        for pre, post in [(" ", ""), ("", " "), ("\t\n\r ", "\r\n"), ("\n" * 50, " " * 50),
                          (" " * 8, " " * 8), ("", " " * 16), (" " * 24, "\n" + " " * 8)]:
            self.add("whitespace around", pre + '{"a" : [ 1 , 2 ] }' + post)
        for ch in ["\f", "\v", "\x00", "\u00a0", "\u2028", "\u3000", "\ufeff", "\x85", "\x1c"]:
            self.add("foreign whitespace before", ch + "[1]")
            self.add("foreign whitespace inside", "[1," + ch + "2]")
            self.add("foreign whitespace after", "[1]" + ch)
        self.add("empty input", "")
        for text in [" ", "\n", "\t\r\n ", "\r", " " * 8, " " * 16, "\n" + " " * 15]:
            self.add("only whitespace", text)

    # -- malformed input --

    def malformed(self):
        for text in ["/* c */ 1", "1 /* c */", "[1 // c\n]", "# x\n1", "[1,]", '{"a":1,}',
                     "[1,,2]", "[,1]", "[,]", "{,}", '{"a"}', '{"a":}', '{"a" 1}', '{"a"::1}',
                     "{1:2}", "{a:1}", '{"a":1 "b":2}', "[1 2]", "[1:2]", '{"a",1}',
                     "[1] [2]", "1 2", "{}{}", "{} x", "[]]", '"a""b"', "1 ,", "[1]]",
                     "[", "]", "{", "}", "[1", '{"a":1', "[[]", ":", ",", "null null",
                     "nul", "tru", "fals", "True", "False", "None", "NULL", "nulls", "truex",
                     "undefined", "[undefined]", "\x00", "[\x00]", "1\x00", "<>", "[1e1e1]",
                     "@", "\\", "[\"\\u0000\"", "{\"a\":[}", "[{]}", "[1}", "{\"a\":1]"]:
            self.add("malformed", text)
        for pre in ["", " ", "\n"]:
            self.add("bom", pre.encode() + b"\xef\xbb\xbf{}")
        self.add("bom only", b"\xef\xbb\xbf")
        self.add("bom in string", '["\ufeff"]')
        self.add("bom twice", b"\xef\xbb\xbf\xef\xbb\xbf[]")
        self.add("utf-16 bom", b"\xff\xfe[\x001\x00]\x00")
        self.add("utf-16be", b"\x00[\x001\x00]")
        bad = [b"\xc0\x80", b"\xc1\xbf", b"\xe0\x80\x80", b"\xe0\x9f\xbf", b"\xf0\x80\x80\x80",
               b"\xf0\x8f\xbf\xbf", b"\xed\xa0\x80", b"\xed\xbf\xbf", b"\xed\xa0\x80\xed\xb0\x80",
               b"\xf4\x90\x80\x80", b"\xf5\x80\x80\x80", b"\xf7\xbf\xbf\xbf",
               b"\xf8\x88\x80\x80\x80", b"\xfc\x84\x80\x80\x80\x80", b"\x80", b"\xbf",
               b"\x80\x80", b"\xc3", b"\xe2\x82", b"\xf0\x9f\x98", b"\xfe", b"\xff", b"\xe9",
               b"\xc3\x28", b"\xe2\x28\xa1", b"\xf0\x28\x8c\x28", b"\xc2\xc0", b"\xe1\x80\xc0",
               b"\xef\xbf", b"\xf4\x8f\xbf"]
        good = [b"\xc2\x80", b"\xdf\xbf", b"\xe0\xa0\x80", b"\xed\x9f\xbf", b"\xee\x80\x80",
                b"\xef\xbf\xbf", b"\xf0\x90\x80\x80", b"\xf4\x8f\xbf\xbf"]
        for seq in bad + good:
            self.add("utf-8 in string", b'"a' + seq + b'b"')
            self.add("utf-8 at end of string", b'["' + seq + b'"]')
            self.add("utf-8 in key", b'{"' + seq + b'":1}')
            self.add("utf-8 outside string", b"[1," + seq + b"]")
            self.add("utf-8 after value", b"[1]" + seq)

    def truncations(self):
        docs = ['{"name":"Sch\\u00f6n \u00e9t\u00e9","cues":[{"d":-1,"t":{"type":"NONE"}}]}',
                '[1.5e+20,-0.0,NaN,-Infinity,12345678901234567890,"\\ud83d\\ude00\U0001f600"]',
                '{"a" : [ true , false , null ] ,\n "b" : { } }',
                '"\\u00e9\\n\\t\\"\\\\\\/ \u2028x\u0416\u4e2d"',
                '[[[[{"k":[0.1,1E2,1e+0]}]]]]',
                "-12345.6789e-10",
                '{"\U0010ffff":"\\udbff\\udfff","x":"\\ud800"}',
                "[Infinity,-Infinity,NaN,true,false,null]",
                '{"show":{"name":"S","ID":"x1","patternCue":[{"params":{"brightness":0.8},'
                '"secondaryParams":null}]}}',
                '  [ "a\\u0041" , 0 , -0 , 1e-400 ]  ']
        for i, doc in enumerate(docs):
            data = doc.encode("utf-8")
            for n in range(len(data) + 1):
                self.add("truncated doc %d at %d" % (i, n), data[:n])

    def mutations(self):
        rng = self.rng
        docs = ['{"a":[1,2.5,"x\\u00e9"],"b":{"c":null,"d":true}}',
                '[-1.5e-3,"\u00fc\u20ac\U0001f600",{"":[]},false,NaN]',
                '{"show":{"patternCue":[{"duration":-1,'
                '"transition":{"type":"NONE","duration":0}}]}}']
        interesting = (b'\x00\x1f\x7f\x80\xbf\xc0\xc3\xed\xf4\xff"\\,:[]{} \t\n'
                       b"abcefnlrstu0123456789+-.eENIa'")
        for _ in range(900):
            data = bytearray(rng.choice(docs).encode("utf-8"))
            op = rng.randint(0, 2)
            pos = rng.randrange(len(data))
            byte = interesting[rng.randrange(len(interesting))]
            if op == 0:
                data[pos] = byte
            elif op == 1:
                data.insert(pos, byte)
            else:
                del data[pos]
            self.add("mutation %s at %d" % (["replace", "insert", "delete"][op], pos), bytes(data))

    def generate(self):
        self.integers()
        self.floats()
        self.out_of_range()
        self.nan_infinity()
        self.number_spellings()
        self.strings()
        self.structures()
        self.whitespace()
        self.malformed()
        self.truncations()
        self.mutations()
        return self.cases


# ---- Main ----------------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="file to write the cases to")
    parser.add_argument("--corpus", help="directory of JSON files to judge instead")
    parser.add_argument("--seed", type=int, default=SEED)
    args = parser.parse_args()

    with open(args.out, "w", encoding="ascii", newline="\n") as out:
        out.write(HEADER + "\n")
        count = 0
        if args.corpus:
            for root, dirs, files in os.walk(args.corpus):
                dirs.sort()
                for name in sorted(files):
                    if not name.endswith(".json"):
                        continue
                    path = os.path.join(root, name)
                    with open(path, "rb") as f:
                        data = f.read()
                    rel = os.path.relpath(path, args.corpus).replace(os.sep, "/")
                    record(out, rel, "corpus file", data)
                    count += 1
        else:
            for i, (label, data) in enumerate(Generator(args.seed).generate()):
                if record(out, "c%05d" % i, label, data) == "limit":
                    sys.exit("case c%05d (%s) hits CPython's recursion limit" % (i, label))
                count += 1
        out.write("# end %d\n" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main())
