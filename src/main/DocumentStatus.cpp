#include "main/DocumentStatus.h"

#include "core/Module1.h"
#include "editor/Document.h"
#include "main/StatusField.h"

#include <QStatusBar>

namespace {

// The surrogate pairs that end in (from, to]: a pair is one character. The caret never stands
// between the halves of one, so no pair straddles from or to.
qsizetype pairsIn(const TextStore &store, qsizetype from, qsizetype to)
{
    qsizetype pairs = 0;
    const TextSpans spans = store.spans();
    const auto scan = [&](QStringView run, qsizetype offset) {
        const qsizetype start = qBound<qsizetype>(0, from - offset, run.size());
        const qsizetype end = qBound<qsizetype>(0, to - offset, run.size());
        const char16_t *units = run.utf16();
        for (qsizetype i = start; i < end; ++i) {
            if ((units[i] & 0xFC00) == 0xDC00 && offset + i > 0
                && QChar::isHighSurrogate(store.at(offset + i - 1)))
                ++pairs;
        }
    };
    scan(spans.front, 0);
    scan(spans.back, spans.front.size());
    return pairs;
}

// The frame the fields are brought up to date in at most once.
constexpr int FrameMilliseconds = 16;

} // namespace

DocumentStatus::DocumentStatus(Module1 &module, QStatusBar *bar)
    : QObject(bar)
    , m_module(module)
    , m_bar(bar)
{
    // Each field is as wide as its text. The fields stand at the bar's right, so a field that
    // grows moves only those on its left; the caret's position, which changes most, is leftmost.
    m_position = addField("statusPosition");
    m_selection = addField("statusSelection");
    m_encoding = addField("statusEncoding");
    m_break = addField("statusBreak");
    m_modified = addField("statusModified");
    m_progress = addField("statusProgress");
    m_frame.setSingleShot(true);
    connect(&m_frame, &QTimer::timeout, this, &DocumentStatus::update);
}

void DocumentStatus::watch(const Document &document)
{
    // An edit before a counted stretch makes its count stale; one after it leaves it right.
    connect(
        &document, &Document::replaced, this, [this, &document](const Document::Change &change) {
            // A replace-all in place has no removed text to count pairs in: count again.
            if (change.position < m_columnTo && change.overwritten > 0)
                m_columnFrom = -1;
            else if (change.position < m_columnTo)
                columnEdited(document.store(), change);
            if (change.position < m_selectionStart + m_selectionLength)
                m_selectionStart = -1;
        });
    connect(&document, &Document::reset, this, [this] {
        m_columnFrom = -1;
        m_selectionStart = -1;
    });
}

// An edit inside the counted stretch (a Backspace): the stretch ends where the edit starts, without
// the pairs the edit removed and those that came after it.
void DocumentStatus::columnEdited(const TextStore &store, const Document::Change &change)
{
    const qsizetype removedEnd = change.position + change.removed.size();
    if (m_columnFrom < 0 || change.position < m_columnFrom || removedEnd > m_columnTo) {
        m_columnFrom = -1;
        return;
    }
    qsizetype removedPairs = 0;
    for (qsizetype i = 1; i < change.removed.size(); ++i)
        removedPairs
            += change.removed[i].isLowSurrogate() && change.removed[i - 1].isHighSurrogate();
    const qsizetype delta = change.inserted.size() - change.removed.size();
    m_columnPairs -= removedPairs
        + pairsIn(store, change.position + change.inserted.size(), m_columnTo + delta);
    m_columnTo = change.position;
}

qsizetype DocumentStatus::column(const Document &document, qsizetype caret)
{
    const TextStore &store = document.store();
    const qsizetype start = document.lineStart(caret);
    // Typing and moving along a line count only what the caret passed since the last update.
    if (m_columnFrom != start) {
        m_columnFrom = start;
        m_columnTo = start;
        m_columnPairs = 0;
    }
    if (caret >= m_columnTo)
        m_columnPairs += pairsIn(store, m_columnTo, caret);
    else
        m_columnPairs -= pairsIn(store, caret, m_columnTo);
    m_columnTo = caret;
    return caret - start - m_columnPairs + 1;
}

qsizetype DocumentStatus::selectionCharacters(const Document &document)
{
    const qsizetype start = document.selStart();
    const qsizetype length = document.selLength();
    if (start != m_selectionStart || length != m_selectionLength) {
        m_selectionStart = start;
        m_selectionLength = length;
        m_selectionCharacters = length - pairsIn(document.store(), start, start + length);
    }
    return m_selectionCharacters;
}

StatusField *DocumentStatus::addField(const char *name)
{
    auto *field = new StatusField(m_bar);
    field->setObjectName(QString::fromLatin1(name));
    m_bar->addPermanentWidget(field);
    return field;
}

void DocumentStatus::refresh()
{
    if (!m_bar->isVisible() || m_pending)
        return;
    m_pending = true;
    const qint64 since = m_lastUpdate.isValid() ? m_lastUpdate.elapsed() : FrameMilliseconds;
    if (since >= FrameMilliseconds) {
        // Posted at a higher priority than the window's repaint that the same change asked for,
        // so the fields are new in that very frame: one repaint and flush for both.
        QMetaObject::invokeMethod(this, &DocumentStatus::update, Qt::QueuedConnection);
    } else {
        m_frame.start(int(FrameMilliseconds - since));
    }
}

QString DocumentStatus::breakText() const
{
    const TextStore &store = m_module.document->store();
    const TextStore::BreakKinds kinds = store.breakKinds();
    std::optional<LineBreak> only;
    bool mixed = false;
    const auto take = [&](LineBreak kind) {
        if (only && *only != kind)
            mixed = true;
        only = kind;
    };
    if (kinds.crLf > 0)
        take(LineBreak::CrLf);
    if (kinds.lf > 0)
        take(LineBreak::Lf);
    if (kinds.cr > 0)
        take(LineBreak::Cr);
    const std::optional<LineBreak> finalBreak = m_module.document->file().finalBreak;
    if (finalBreak)
        take(*finalBreak);
    if (mixed)
        return QStringLiteral("混在");
    switch (only.value_or(m_module.document->documentBreak())) {
    case LineBreak::Lf:
        return QStringLiteral("LF");
    case LineBreak::Cr:
        return QStringLiteral("CR");
    default:
        return QStringLiteral("CRLF");
    }
}

void DocumentStatus::update()
{
    m_frame.stop();
    m_pending = false;
    m_lastUpdate.start();
    const Document &document = *m_module.document;
    const TextStore &store = document.store();
    const qsizetype caret = document.caret();
    const qsizetype line = store.lineAt(caret) + 1;
    m_position->setFullText(QStringLiteral("行 %1, 列 %2").arg(line).arg(column(document, caret)));
    m_selection->setFullText(QStringLiteral("選択 %1").arg(selectionCharacters(document)));
    m_encoding->setFullText(encodingLabel(m_module.document->file().format.encoding));
    m_break->setFullText(breakText());
    setOccasionalField(m_modified, m_module.blnTextChanged ? QStringLiteral("変更") : QString());
    const int percent = m_module.loadPercent();
    setOccasionalField(
        m_progress, percent >= 0 ? QStringLiteral("読み込み中 %1%").arg(percent) : QString());
}

// A field that is empty most of the time takes no room then. It comes and goes with a change of
// state (an edit after a save, a load), not with each key.
void DocumentStatus::setOccasionalField(StatusField *field, const QString &text)
{
    field->setFullText(text);
    field->setVisible(!text.isEmpty());
}
