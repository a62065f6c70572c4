#pragma once

#include "text/Cp932Codec.h"

// A large input decoded in parts side by side, on helper threads, so that a file opens in the time
// of its reading however its bytes pair up: in CP932 and EUC-JP a branch per character between one
// byte and two is a guess wherever the kinds of character mix (a file re-opened in the other
// encoding). Each part starts at a byte where a character starts whatever came before (in CP932 a
// byte below 0x40, which is no trail byte; in EUC-JP an ASCII byte), so the parts decode alone as
// they would in one run. The output, the escapes counted, the forms noted in *seen, the marks and
// the return value are those of the encoding's decoder over the whole. Inputs shorter than two
// parts are decoded on the calling thread.
qsizetype decodeInParts(Encoding encoding, const uchar *bytes, qsizetype size, bool atEnd,
    DecodeOutput &out, DuplicateForms *seen, qsizetype partBytes = qsizetype(1) << 19);
