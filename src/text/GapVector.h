#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

// A sequence of T in one block with a gap in it: the entries are [0, gapStart()) and
// [gapEnd(), capacity()) of the block, and an edit at the gap moves nothing but the gap's edges.
// The block may hold more than capacity() entries (up to allocated()): room that a grown or
// reserved sequence keeps for growing again without a copy.
//
// The text of a document, its row starts and its marks each live in one. The last two keep the
// entries after the gap as their distance from the end of the text, so that an edit at the gap
// changes none of them: moveGap() takes a conversion for the entries that cross it.
//
// The block is taken with malloc, not new: a block that nothing has written yet costs no memory.
// So T is trivially copyable, and entries outside the sequence hold no value. How it grows is the
// user's choice (GapGrowth).
enum class GapGrowth {
    // realloc: a large block is mapped memory, whose pages the system moves to the larger one
    // without copying them. For an index that grows by doubling while a load appends to it.
    InPlace,
    // A new block, shown to the caller's prepare() before the entries are copied into it: a text
    // advises it for large pages there (see adviseLargeWrite). Copied after the advice, a loaded
    // text takes a twentieth of the page faults it takes when the pages are in place first.
    Fresh,
};

template<typename T, GapGrowth Growth = GapGrowth::InPlace>
class GapVector
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    GapVector() = default;
    ~GapVector() { std::free(m_data); }
    GapVector(const GapVector &) = delete;
    GapVector &operator=(const GapVector &) = delete;

    qsizetype size() const { return m_capacity - (m_gapEnd - m_gapStart); }
    bool isEmpty() const { return size() == 0; }
    qsizetype gapStart() const { return m_gapStart; }
    qsizetype gapEnd() const { return m_gapEnd; }
    qsizetype gapSize() const { return m_gapEnd - m_gapStart; }
    qsizetype capacity() const { return m_capacity; }
    qsizetype allocated() const { return m_allocated; }
    // The block itself, for readers and writers of runs on either side of the gap.
    T *data() const { return m_data; }

    // The entry at index of the sequence, as stored.
    const T &at(qsizetype index) const
    {
        return m_data[index < m_gapStart ? index : index + (m_gapEnd - m_gapStart)];
    }

    // Moves the gap to index of the sequence: the entries it passes over are moved in one copy.
    void moveGap(qsizetype index)
    {
        if (index < m_gapStart) {
            const qsizetype moved = m_gapStart - index;
            std::memmove(m_data + m_gapEnd - moved, m_data + index, size_t(moved) * sizeof(T));
            m_gapStart -= moved;
            m_gapEnd -= moved;
        } else if (index > m_gapStart) {
            const qsizetype moved = index - m_gapStart;
            std::memmove(m_data + m_gapStart, m_data + m_gapEnd, size_t(moved) * sizeof(T));
            m_gapStart += moved;
            m_gapEnd += moved;
        }
        Q_ASSERT(checkInvariants());
    }
    // The same, with each entry that crosses the gap stored as convert(entry) on its other side.
    template<typename Convert>
    void moveGap(qsizetype index, Convert convert)
    {
        while (m_gapStart > index)
            m_data[--m_gapEnd] = convert(m_data[--m_gapStart]);
        while (m_gapStart < index)
            m_data[m_gapStart++] = convert(m_data[m_gapEnd++]);
        Q_ASSERT(checkInvariants());
    }

    // Entries taken in or given up at the edges of the gap: count entries written into the gap's
    // start become the sequence's (see insert() for one, which makes the room), and count entries
    // right after the gap or right before it join the gap.
    void takeInBeforeGap(qsizetype count)
    {
        m_gapStart += count;
        Q_ASSERT(checkInvariants());
    }
    void removeAfterGap(qsizetype count = 1)
    {
        m_gapEnd += count;
        Q_ASSERT(checkInvariants());
    }
    void insert(const T &value)
    {
        if (m_gapStart == m_gapEnd)
            growTo(std::max<qsizetype>(64, m_capacity * 2));
        m_data[m_gapStart++] = value;
    }

    // A gap that reaches the end of the sequence's room (a sequence given room to grow at its end)
    // keeps at most kept entries of it when it moves back: the rest of the room stays allocated,
    // unused, so that entries moved back land in memory the sequence has touched already.
    void keepGapAtMost(qsizetype kept)
    {
        if (m_gapEnd == m_capacity)
            m_capacity = m_gapEnd = m_gapStart + std::min(m_gapEnd - m_gapStart, kept);
    }

    // A room of capacity entries (at least the sequence's): the entries after the gap move to the
    // new end, and the first keptInGap entries of the gap (written there, not yet taken in) stay.
    // True when a new block was taken (a pointer into the old one is then gone); prepare(block,
    // capacity) sees a new one first, before anything is written to it, where it is Fresh.
    template<typename Prepare = void (*)(T *, qsizetype)>
    bool growTo(
        qsizetype capacity, qsizetype keptInGap = 0, Prepare prepare = [](T *, qsizetype) {})
    {
        Q_ASSERT(capacity >= size() + keptInGap);
        const qsizetype tail = m_capacity - m_gapEnd;
        bool taken = false;
        if (capacity > m_allocated && Growth == GapGrowth::Fresh) {
            T *fresh = static_cast<T *>(std::malloc(size_t(capacity) * sizeof(T)));
            if (!fresh)
                throw std::bad_alloc();
            prepare(fresh, capacity);
            if (m_data) {
                std::memcpy(fresh, m_data, size_t(m_gapStart + keptInGap) * sizeof(T));
                std::memcpy(fresh + capacity - tail, m_data + m_gapEnd, size_t(tail) * sizeof(T));
            }
            std::free(m_data);
            m_data = fresh;
            m_allocated = m_capacity = capacity;
            m_gapEnd = capacity - tail;
            Q_ASSERT(checkInvariants());
            return true;
        }
        if (capacity > m_allocated) {
            void *grown = std::realloc(m_data, size_t(capacity) * sizeof(T));
            if (!grown)
                throw std::bad_alloc();
            m_data = static_cast<T *>(grown);
            m_allocated = capacity;
            taken = true;
        }
        std::memmove(m_data + capacity - tail, m_data + m_gapEnd, size_t(tail) * sizeof(T));
        m_capacity = capacity;
        m_gapEnd = capacity - tail;
        Q_ASSERT(checkInvariants());
        return taken;
    }

    // The sequence becomes count entries from entries, with the gap after them.
    void assign(const T *entries, qsizetype count)
    {
        m_gapStart = m_gapEnd = m_capacity = 0;
        if (count > m_allocated)
            growTo(count);
        m_capacity = m_gapEnd = m_gapStart = count;
        if (count > 0)
            std::memcpy(m_data, entries, size_t(count) * sizeof(T));
        Q_ASSERT(checkInvariants());
    }

    void clear()
    {
        std::free(m_data);
        m_data = nullptr;
        m_allocated = m_capacity = m_gapStart = m_gapEnd = 0;
    }

    bool checkInvariants() const
    {
        return 0 <= m_gapStart && m_gapStart <= m_gapEnd && m_gapEnd <= m_capacity
            && m_capacity <= m_allocated && (m_allocated == 0 || m_data);
    }

private:
    T *m_data = nullptr;
    qsizetype m_allocated = 0;
    qsizetype m_capacity = 0;
    qsizetype m_gapStart = 0; // the gap is [m_gapStart, m_gapEnd)
    qsizetype m_gapEnd = 0;
};
