"""Labels as a camera sees them: barcodes drawn from their bar patterns, written as a YUV4MPEG2
video that Chromium's fake camera plays (--use-file-for-fake-video-capture).

Each label is a frame of dark bars on white, shown for a few frames, with blank frames between
labels so that the same label shown twice is two scans. Standard library only."""

CODE39 = {
    "0": "000110100", "1": "100100001", "2": "001100001", "3": "101100000", "4": "000110001",
    "5": "100110000", "6": "001110000", "7": "000100101", "8": "100100100", "9": "001100100",
    "A": "100001001", "B": "001001001", "C": "101001000", "-": "010000101", "*": "010010100",
}
CODABAR = {
    "0": "0000011", "1": "0000110", "2": "0001001", "3": "1100000", "4": "0010010",
    "5": "1000010", "6": "0100001", "7": "0100100", "8": "0110000", "9": "1001000",
    "-": "0001100", "$": "0011000", "A": "0011010", "B": "0101001", "C": "0001011",
    "D": "0001110",
}
ITF = {
    "0": "00110", "1": "10001", "2": "01001", "3": "11000", "4": "00101",
    "5": "10100", "6": "01100", "7": "00011", "8": "10010", "9": "01010",
}
EAN_L = ["0001101", "0011001", "0010011", "0111101", "0100011",
         "0110001", "0101111", "0111011", "0110111", "0001011"]
EAN_G = ["0100111", "0110011", "0011011", "0100001", "0011101",
         "0111001", "0000101", "0010001", "0001001", "0010111"]
EAN_R = ["1110010", "1100110", "1101100", "1000010", "1011100",
         "1001110", "1010000", "1000100", "1001000", "1110100"]
EAN_PARITY = ["LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
              "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"]

NARROW, WIDE = 2, 5  # pixels


def _wide_narrow(pattern_chars, table, gap=True):
    """Runs (dark, width) of a code whose characters alternate bar and space, 1 = wide."""
    runs = []
    for k, ch in enumerate(pattern_chars):
        for i, w in enumerate(table[ch]):
            runs.append((i % 2 == 0, WIDE if w == "1" else NARROW))
        if gap and k < len(pattern_chars) - 1:
            runs.append((False, NARROW))
    return runs


def code39(text):
    return _wide_narrow("*" + text + "*", CODE39)


def codabar(text, start="A", stop="A"):
    return _wide_narrow(start + text + stop, CODABAR)


def itf(digits):
    assert len(digits) % 2 == 0
    runs = [(True, NARROW), (False, NARROW), (True, NARROW), (False, NARROW)]
    for a, b in zip(digits[::2], digits[1::2]):
        for wa, wb in zip(ITF[a], ITF[b]):
            runs.append((True, WIDE if wa == "1" else NARROW))
            runs.append((False, WIDE if wb == "1" else NARROW))
    runs += [(True, WIDE), (False, NARROW), (True, NARROW)]
    return runs


def ean_check(digits):
    total = sum(int(d) * (3 if i % 2 == (len(digits) % 2 == 0) else 1)
                for i, d in enumerate(digits))
    return str((10 - total % 10) % 10)


def _modules(bits, module=3):
    runs = []
    for b in bits:
        dark = b == "1"
        if runs and runs[-1][0] == dark:
            runs[-1] = (dark, runs[-1][1] + module)
        else:
            runs.append((dark, module))
    return runs


def ean13(twelve):
    digits = twelve + ean_check(twelve)
    parity = EAN_PARITY[int(digits[0])]
    bits = "101"
    for p, d in zip(parity, digits[1:7]):
        bits += (EAN_L if p == "L" else EAN_G)[int(d)]
    bits += "01010"
    for d in digits[7:]:
        bits += EAN_R[int(d)]
    bits += "101"
    return digits, _modules(bits)


def ean8(seven):
    digits = seven + ean_check(seven)
    bits = "101" + "".join(EAN_L[int(d)] for d in digits[:4]) + "01010"
    bits += "".join(EAN_R[int(d)] for d in digits[4:]) + "101"
    return digits, _modules(bits)


class Video:
    """A YUV4MPEG2 file of grey frames (4:2:0, chroma neutral)."""

    def __init__(self, path, width=480, height=200, fps=10):
        self.width, self.height = width, height
        self.file = open(path, "wb")
        self.file.write(f"YUV4MPEG2 W{width} H{height} F{fps}:1 Ip A1:1 C420jpeg\n".encode())
        self.chroma = bytes([128]) * ((width // 2) * (height // 2) * 2)
        self.blank_frame = self._frame(bytes([235]) * width)
        self.frames = 0

    def _frame(self, row):
        return b"FRAME\n" + row * self.height + self.chroma

    def label(self, runs, frames):
        width = sum(w for _, w in runs)
        left = (self.width - width) // 2
        assert left >= 20, f"a label {width} pixels wide does not fit"
        row = bytearray([235]) * self.width
        x = left
        for dark, w in runs:
            if dark:
                row[x:x + w] = bytes([20]) * w
            x += w
        frame = self._frame(bytes(row))
        for _ in range(frames):
            self.file.write(frame)
        self.frames += frames

    def blank(self, frames):
        for _ in range(frames):
            self.file.write(self.blank_frame)
        self.frames += frames

    def close(self):
        self.file.close()
