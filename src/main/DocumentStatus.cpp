#include "main/DocumentStatus.h"

#include "core/Module1.h"
#include "editor/Document.h"
#include "host/TextBox.h"

#include <QLabel>
#include <QStatusBar>

namespace {

// The characters among units: a surrogate pair is one.
qsizetype charactersIn(const TextStore &store, qsizetype from, qsizetype to)
{
    qsizetype lowSurrogates = 0;
    const TextSpans spans = store.spans();
    const auto count = [&](QStringView run, qsizetype start, qsizetype end) {
        start = qBound<qsizetype>(0, start, run.size());
        end = qBound<qsizetype>(0, end, run.size());
        const char16_t *units = run.utf16();
        for (qsizetype i = start; i < end; ++i)
            lowSurrogates += (units[i] & 0xFC00) == 0xDC00;
    };
    count(spans.front, from, to);
    count(spans.back, from - spans.front.size(), to - spans.front.size());
    // A lone low surrogate (an escaped byte) is a character of its own.
    if (lowSurrogates == 0)
        return to - from;
    qsizetype pairs = 0;
    for (qsizetype i = from + 1; i < to; ++i)
        pairs += QChar::isLowSurrogate(store.at(i)) && QChar::isHighSurrogate(store.at(i - 1));
    return to - from - pairs;
}

// The frame the fields are brought up to date in at most once.
constexpr int FrameMilliseconds = 16;

} // namespace

DocumentStatus::DocumentStatus(Module1 &module, QStatusBar *bar)
    : QObject(bar)
    , m_module(module)
    , m_bar(bar)
{
    // Each field is as wide as its longest usual text from the start, so that a new value repaints
    // the field alone and never lays the bar out again.
    m_position = addField("statusPosition", QStringLiteral("行 99999999, 列 99999"));
    m_selection = addField("statusSelection", QStringLiteral("選択 99999999"));
    m_encoding = addField("statusEncoding", QStringLiteral("Shift_JIS (CP932)"));
    m_break = addField("statusBreak", QStringLiteral("CRLF"));
    m_modified = addField("statusModified", QStringLiteral("変更"));
    m_progress = addField("statusProgress", QStringLiteral("読み込み中 100%"));
    m_frame.setSingleShot(true);
    connect(&m_frame, &QTimer::timeout, this, &DocumentStatus::update);
}

QLabel *DocumentStatus::addField(const char *name, const QString &widest)
{
    auto *label = new QLabel(m_bar);
    label->setObjectName(QString::fromLatin1(name));
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(widest) + 8);
    m_bar->addPermanentWidget(label);
    return label;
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
    const TextStore &store = m_module.txtTextArea->document()->store();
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
    if (m_module.document.finalBreak)
        take(*m_module.document.finalBreak);
    if (mixed)
        return QStringLiteral("混在");
    switch (only.value_or(m_module.document.documentBreak)) {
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
    const Document &document = *m_module.txtTextArea->document();
    const TextStore &store = document.store();
    const qsizetype caret = document.caret();
    const qsizetype line = store.lineAt(caret) + 1;
    const qsizetype column = charactersIn(store, document.lineStart(caret), caret) + 1;
    m_position->setText(QStringLiteral("行 %1, 列 %2").arg(line).arg(column));
    const qsizetype selected = document.selLength() == 0
        ? 0
        : charactersIn(store, document.selStart(), document.selStart() + document.selLength());
    m_selection->setText(QStringLiteral("選択 %1").arg(selected));
    m_encoding->setText(encodingLabel(m_module.document.format.encoding));
    m_break->setText(breakText());
    m_modified->setText(m_module.blnTextChanged ? QStringLiteral("変更") : QString());
    const int percent = m_module.loadPercent();
    m_progress->setText(percent >= 0 ? QStringLiteral("読み込み中 %1%").arg(percent) : QString());
}
