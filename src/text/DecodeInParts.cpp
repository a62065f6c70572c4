#include "text/DecodeInParts.h"

#include "text/EucJpCodec.h"
#include "text/HelperThreads.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <future>
#include <thread>
#include <vector>

namespace {

// With four, a load's piece of 2 MiB of a UTF-8 file read as CP932 (the slowest kind of text for
// the decoder) is decoded in about the time the UI thread takes to put the piece before it into
// the document, so the load no longer waits on the decoding when the machine has processors free.
constexpr qsizetype MostParts = 4;

// Where a part may start: the first byte from `from` on, before `limit`, that no character
// continues through; null when there is none (the part before then runs on into the next).
const uchar *partStart(Encoding encoding, const uchar *from, const uchar *limit)
{
    const uchar below = encoding == Encoding::Cp932 ? 0x40 : 0x80;
    const uchar *const found
        = std::find_if(from, limit, [below](uchar byte) { return byte < below; });
    return found != limit ? found : nullptr;
}

qsizetype decodeWhole(Encoding encoding, const uchar *bytes, qsizetype size, bool atEnd,
    DecodeOutput &out, DuplicateForms *seen)
{
    if (encoding == Encoding::Cp932)
        return decodeCp932(bytes, size, atEnd, out, seen);
    return decodeEucJp(bytes, size, atEnd, out);
}

struct Part
{
    const uchar *bytes;
    qsizetype size;
    DecodeOutput out;
    std::vector<TextMark> marks; // EUC-JP's, which depend on the code alone
    std::vector<MetDuplicate> met; // CP932's, which depend on the codes met before
    HelperResult<qsizetype> used;

    qsizetype decode(Encoding encoding, bool atEnd)
    {
        if (encoding == Encoding::Cp932)
            return decodeCp932(bytes, size, atEnd, out, met);
        out.marks = &marks;
        return decodeEucJp(bytes, size, atEnd, out);
    }
};

} // namespace

qsizetype decodeInParts(Encoding encoding, const uchar *bytes, qsizetype size, bool atEnd,
    DecodeOutput &out, DuplicateForms *seen, qsizetype partBytes)
{
    Q_ASSERT(encoding == Encoding::Cp932 || encoding == Encoding::EucJp);
    // Asked once: the processors do not change while the program runs.
    static const qsizetype threads = qMax<qsizetype>(1, std::thread::hardware_concurrency());
    const qsizetype count = std::min({size / partBytes, MostParts, threads});
    if (count < 2)
        return decodeWhole(encoding, bytes, size, atEnd, out, seen);

    // The first part, which this thread decodes before it puts the others behind it, is two
    // thirds as long as each of them.
    const auto nominalStart
        = [&](qsizetype i) { return bytes + size * (3 * i - 1) / (3 * count - 1); };
    std::vector<const uchar *> starts {bytes};
    for (qsizetype i = 1; i < count; ++i) {
        const uchar *const start = partStart(
            encoding, nominalStart(i), i + 1 < count ? nominalStart(i + 1) : bytes + size);
        if (start && start > starts.back())
            starts.push_back(start);
    }
    if (starts.size() < 2)
        return decodeWhole(encoding, bytes, size, atEnd, out, seen);
    starts.push_back(bytes + size);

    // Each later part writes its text where its own bytes would fall in the output, which has room
    // for one unit per byte, and moves it down behind the text before it once that is done.
    std::vector<Part> parts(starts.size() - 2);
    for (size_t i = 0; i < parts.size(); ++i) {
        Part &part = parts[i];
        part.bytes = starts[i + 1];
        part.size = starts[i + 2] - part.bytes;
        part.out.begin = part.out.cursor = out.cursor + (part.bytes - bytes);
        const bool partAtEnd = i + 1 == parts.size() ? atEnd : true;
        try {
            part.used = runOn(tasksThatDoNotWait(),
                [&part, encoding, partAtEnd] { return part.decode(encoding, partAtEnd); });
        } catch (...) {
            for (size_t started = 0; started < i; ++started)
                parts[started].used.wait(); // they write into `parts` and out's room
            throw;
        }
    }
    // The first part here. Every part but the last ends before a byte that starts a character, so
    // its end is an end: a lead byte there is an escape either way.
    std::exception_ptr failure;
    try {
        decodeWhole(encoding, bytes, starts[1] - bytes, true, out, seen);
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing leaves before every part is done: they write into out's room, and into `parts`.
    for (Part &part : parts)
        part.used.wait();
    if (failure)
        std::rethrow_exception(failure);
    qsizetype used = 0;
    for (Part &part : parts) {
        used = (part.bytes - bytes) + part.used.get();
        const qsizetype units = part.out.cursor - part.out.begin;
        char16_t *const at = out.cursor;
        if (out.firstInvalid < 0 && part.out.firstInvalid >= 0)
            out.firstInvalid = out.offset + (at - out.begin) + part.out.firstInvalid;
        out.invalidCount += part.out.invalidCount;
        std::memmove(at, part.out.begin, size_t(units) * sizeof(char16_t));
        for (const TextMark &mark : part.marks)
            out.mark(at + mark.position, quint16(mark.value));
        meetDuplicates(part.met, at, out, seen);
        out.cursor = at + units;
    }
    return used;
}
