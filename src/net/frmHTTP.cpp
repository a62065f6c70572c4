#include "net/frmHTTP.h"

#include "core/Module1.h"
#include "editor/Document.h"
#include "net/HttpFetch.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <new>

const DialogTable &frmHTTP::table()
{
    static const ControlRow rows[] = {
        {ControlKind::Label, "Label1", u"http：//", {60, 60, 735, 195}},
        {ControlKind::LineEdit, "txtURL", nullptr, {840, 0, 6075, 270}},
        {ControlKind::PlainButton, "cmdClose", u"閉じる(&C)", {3960, 300, 1455, 315}},
        {ControlKind::DefaultButton, "cmdGet", u"開始(&S)", {5580, 300, 1335, 315}},
    };
    static const DialogTable table {"frmHTTP", u"HTTPアクセス", 6930, 630, rows};
    return table;
}

frmHTTP::frmHTTP(Module1 &module, QWidget *mainWindow)
    : ToolWindow(mainWindow, table())
    , m_module(module)
    , m_fetch(new HttpFetch(module.host, this))
    , Label1(controls().get<QLabel>("Label1"))
    , txtURL(controls().get<QLineEdit>("txtURL"))
    , cmdClose(controls().get<QPushButton>("cmdClose"))
    , cmdGet(controls().get<QPushButton>("cmdGet"))
{

    m_fetch->textRoom = this;
    connect(cmdGet, &QPushButton::clicked, this, &frmHTTP::cmdGet_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmHTTP::cmdClose_Click);
    connect(m_fetch, &HttpFetch::answerStarted, this, &frmHTTP::fetch_AnswerStarted);
    connect(m_fetch, &HttpFetch::textArrived, this, &frmHTTP::fetch_TextArrived);
    connect(m_fetch, &HttpFetch::failed, this, &frmHTTP::fetch_Failed);
    connect(m_module.document, &Document::userEdited, this, &frmHTTP::txtTextArea_UserEdit);

    Form_Load();
}

void frmHTTP::Form_Load()
{
    txtURL->setText(QString());
}

void frmHTTP::Form_Unload()
{
    m_fetch->abort();
}

void frmHTTP::cmdGet_Click()
{
    m_module.strHttpHost.clear();
    m_module.strHttpPath.clear();
    // What fails here is the box text itself; what the server or the network does later comes
    // through fetch_Failed with its reason.
    const std::optional<HttpTarget> target = parseHttpBoxText(txtURL->text());
    if (!target) {
        m_module.host.MsgBox(QStringLiteral("エラー"), MsgBoxCode::OkOnly, QStringLiteral("Error"));
        return;
    }
    txtURL->setText(target->boxText);
    m_module.strHttpHost = target->authority;
    m_module.strHttpPath = target->path;

    // The answer replaces the document, so unsaved typing is offered a save first.
    if (m_module.blnTextChanged && !m_module.QuerySaveChanges())
        return;
    m_nameAtGet = m_module.strFileName;
    m_editedSinceGet = false;
    m_fetch->start(*target);
}

void frmHTTP::cmdClose_Click()
{
    close();
}

// The answer is a new untitled document, so that Save cannot put a web page over the file that
// was open. It is made only now, once the server has said something: a fetch that fails earlier
// leaves the text as it was. The user agreed to lose the document of the click; one opened or
// typed into since then is not given up without a word.
void frmHTTP::fetch_AnswerStarted()
{
    if (m_module.strFileName != m_nameAtGet || m_editedSinceGet) {
        stopFetch(QStringLiteral("応答が届く前に文書が変わったため、受信を中止しました。"));
        return;
    }
    m_module.NewDocument();
    m_shownCharacters = m_module.document->length();
    m_roomMade = false;
}

// The answer goes on only into the document it began: once that has been saved under a name,
// or replaced by another (a file opened, a new document), the rest would land in the wrong place.
bool frmHTTP::answerGoesOn()
{
    if (m_module.strFileName != Module1::untitledName()
        || m_module.document->length() < m_shownCharacters) {
        stopFetch(QStringLiteral("文書が置き換えられたため、受信を中止しました。"));
        return false;
    }
    return true;
}

// A body of announced length is taken in without moving the text as it grows: no byte makes
// more than one unit, and the decoder asks for a few units more room than it fills.
void frmHTTP::makeRoom(qsizetype units)
{
    if (!m_roomMade && fetch()->announcedBodyBytes() >= 0) {
        m_roomMade = true;
        Document &document = *m_module.document;
        document.reserve(document.length() + units + fetch()->announcedBodyBytes() + 64);
    }
}

// The limit the fetch set at its start counts a document of the body's size, but a body of unknown
// length grows the text into a buffer half as large again while the old one is still held, and
// the process's other memory changes meanwhile: each growth is asked about as it comes, and one
// that does not fit stops the answer with what arrived kept.
bool frmHTTP::roomFits(qsizetype units)
{
    Document &document = *m_module.document;
    const qint64 announced = m_roomMade ? 0 : qMax<qint64>(m_fetch->announcedBodyBytes(), 0);
    const qint64 growth = document.store().growthBytes(units + announced);
    // The index of the rows that come and what the view lays out besides.
    constexpr qint64 margin = 32 * 1024 * 1024;
    if (growth == 0 || growth + margin <= m_fetch->memoryAvailable())
        return true;
    stopForMemory();
    return false;
}

void frmHTTP::stopForMemory()
{
    stopFetch(QStringLiteral("応答が大きすぎるため、%1 MB で受信を中止しました"
                             "（これ以上は使えるメモリに収まりません）。届いた分は表示しています。")
                  .arg(QString::number(double(m_fetch->bodyBytes()) / (1 << 20), 'f', 1)));
}

void frmHTTP::fetch_TextArrived(const QString &text)
{
    if (!answerGoesOn() || !roomFits(text.size()))
        return;
    try {
        makeRoom(text.size());
        m_module.document->appendText(text);
    } catch (const std::bad_alloc &) {
        stopForMemory(); // the last guard: the growth was asked about, the rest was not
        return;
    }
    m_shownCharacters = m_module.document->length();
}

char16_t *frmHTTP::roomFor(qsizetype units)
{
    if (!answerGoesOn() || !roomFits(units))
        return nullptr;
    try {
        makeRoom(units);
        return m_module.document->appendRoom(units);
    } catch (const std::bad_alloc &) {
        stopForMemory();
        return nullptr;
    }
}

void frmHTTP::written(qsizetype units)
{
    m_module.document->appendWritten(units);
    m_shownCharacters = m_module.document->length();
}

// Typing into an answer while it arrives is the user's own business; only code that replaces
// the document stops the fetch.
void frmHTTP::txtTextArea_UserEdit()
{
    m_editedSinceGet = true;
    m_shownCharacters = m_module.document->length();
}

void frmHTTP::stopFetch(const QString &reason)
{
    m_fetch->abort();
    fetch_Failed(reason);
}

void frmHTTP::fetch_Failed(const QString &reason)
{
    m_module.host.MsgBox(QStringLiteral("エラー") + QStringLiteral("\r\n") + reason,
        MsgBoxCode::OkOnly, QStringLiteral("Error"));
}
