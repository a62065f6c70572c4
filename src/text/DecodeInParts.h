#pragma once

#include "text/Cp932Codec.h"

// A large CP932 input decoded in parts side by side, on helper threads, so that a file opens in the
// time of its reading however its bytes pair up. Each part starts at a byte below 0x40, which is
// no trail byte, so a character starts there whatever came before: the parts decode alone as they
// would in one run. The output, the escapes counted, the forms noted in *seen and the marks are
// those of decodeCp932 over the whole; so is the return value. Inputs shorter than two parts are
// decoded on the calling thread.
qsizetype decodeCp932InParts(const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out,
    DuplicateForms *seen, qsizetype partBytes = qsizetype(1) << 19);
