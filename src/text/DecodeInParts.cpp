#include "text/DecodeInParts.h"

#include "text/HelperThreads.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <future>
#include <thread>
#include <vector>

namespace {

// Beyond four the parts wait on the memory more than on the processor.
constexpr qsizetype kMostParts = 4;

// Where a part may start: the first byte below 0x40 from `from` on, before `limit`; null when
// there is none (the part before then runs on into the next).
const uchar *partStart(const uchar *from, const uchar *limit)
{
    const uchar *const found = std::find_if(from, limit, [](uchar byte) { return byte < 0x40; });
    return found != limit ? found : nullptr;
}

struct Part
{
    const uchar *bytes;
    qsizetype size;
    DecodeOutput out;
    std::vector<MetDuplicate> met;
    std::future<qsizetype> used;
};

} // namespace

qsizetype decodeCp932InParts(const uchar *bytes, qsizetype size, bool atEnd, DecodeOutput &out,
    DuplicateForms *seen, qsizetype partBytes)
{
    const qsizetype threads = qMax<qsizetype>(1, std::thread::hardware_concurrency());
    const qsizetype count = std::min({size / partBytes, kMostParts, threads});
    if (count < 2)
        return decodeCp932(bytes, size, atEnd, out, seen);

    // The first part, which this thread decodes before it puts the others behind it, is two
    // thirds as long as each of them.
    const auto nominalStart
        = [&](qsizetype i) { return bytes + size * (3 * i - 1) / (3 * count - 1); };
    std::vector<const uchar *> starts {bytes};
    for (qsizetype i = 1; i < count; ++i) {
        const uchar *const start
            = partStart(nominalStart(i), i + 1 < count ? nominalStart(i + 1) : bytes + size);
        if (start && start > starts.back())
            starts.push_back(start);
    }
    if (starts.size() < 2)
        return decodeCp932(bytes, size, atEnd, out, seen);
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
        part.used = runOn(tasksThatDoNotWait(), [&part, partAtEnd] {
            return decodeCp932(part.bytes, part.size, partAtEnd, part.out, part.met);
        });
    }
    // The first part here. Every part but the last ends before a byte that starts a character, so
    // its end is an end: a lead byte there is an escape either way.
    std::exception_ptr failure;
    try {
        decodeCp932(bytes, starts[1] - bytes, true, out, seen);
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
        meetDuplicates(part.met, at, out, seen);
        out.cursor = at + units;
    }
    return used;
}
