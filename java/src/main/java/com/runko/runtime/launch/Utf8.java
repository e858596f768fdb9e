package com.runko.runtime.launch;

/**
 * UTF-8 to a String without a charset: Avian's class library decodes few. Each
 * malformed or overlong sequence, encoded surrogate and value above U+10FFFF becomes
 * one U+FFFD.
 */
final class Utf8 {
    private static final char REPLACEMENT = '\uFFFD';

    private Utf8() {
    }

    static String decode(byte[] bytes, int count) {
        StringBuilder text = new StringBuilder(count);
        int i = 0;
        while (i < count) {
            int lead = bytes[i] & 0xff;
            int length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
            int codePoint = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
            int taken = 1;
            while (length > 1 && taken < length && i + taken < count && (bytes[i + taken] & 0xC0) == 0x80) {
                codePoint = (codePoint << 6) | (bytes[i + taken] & 0x3F);
                taken++;
            }
            if (length == 0 || taken < length || !wellFormed(codePoint, length)) {
                text.append(REPLACEMENT);
                i += Math.max(taken, 1);
                continue;
            }
            if (codePoint >= 0x10000) {
                text.append((char) (0xD800 + ((codePoint - 0x10000) >> 10)));
                text.append((char) (0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
            } else {
                text.append((char) codePoint);
            }
            i += length;
        }
        return text.toString();
    }

    private static boolean wellFormed(int codePoint, int length) {
        int smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : length == 4 ? 0x10000 : 0;
        return codePoint >= smallest && codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
    }
}
