#include "core/Module1.h"
#include "host/ErrorText.h"

#include "core/AtomicFile.h"
#include "core/DocumentLoader.h"
#include "core/Settings.h"
#include "editor/Document.h"
#include "host/FileSystem.h"
#include "host/HostError.h"
#include "text/LineBreaks.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

const QString crlf = QStringLiteral("\r\n");

// The text, then the final break, as a save writes them.
QByteArray fileBytes(const QString &text, std::span<const TextMark> marks, const TextFormat &format,
    std::optional<LineBreak> finalBreak, Unmappable how)
{
    QByteArray bytes;
    writeDocument(
        TextSpans {text, {}}, format, how, marks,
        [&](QByteArrayView piece) {
            bytes.append(piece);
            return true;
        },
        64 * 1024, finalBreak ? lineBreakText(*finalBreak) : QStringView());
    return bytes;
}

// The line (from 1) that holds position, for a text in two runs.
qsizetype lineNumberIn(const TextSpans &text, qsizetype position)
{
    const QStringView front = text.front;
    if (position <= front.size())
        return lineNumberAt(front, position);
    // A CR LF split by the gap counts once.
    const bool splitCrLf = !front.isEmpty() && front.back() == u'\r' && !text.back.isEmpty()
        && text.back.front() == u'\n';
    return lineNumberAt(front, front.size()) + lineNumberAt(text.back, position - front.size()) - 1
        - (splitCrLf ? 1 : 0);
}

// The encoding as the question before a lossy save names it.
QString questionName(Encoding encoding)
{
    return encoding == Encoding::Cp932 ? QStringLiteral("Shift_JIS") : encodingLabel(encoding);
}

// Another program's change, seen at the last moment of a write: the write leaves the file as it is
// and the question comes again.
class ChangedMeanwhile : public HostError
{
public:
    ChangedMeanwhile()
        : HostError(QString())
    { }
};

// What a file holds, as a box shows it: when it was written, its size, its first line.
QString fileSummary(const QString &path)
{
    const QFileInfo info(path);
    QString summary = info.lastModified().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))
        + QStringLiteral("、") + QLocale(QLocale::Japanese).toString(info.size())
        + QStringLiteral(" バイト");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return summary;
    const QByteArray start = file.read(4096);
    QString text = decodeDocument(start).text;
    text.truncate(qMin(text.indexOf(u'\n') < 0 ? text.size() : text.indexOf(u'\n'),
        text.indexOf(u'\r') < 0 ? text.size() : text.indexOf(u'\r')));
    for (QChar &unit : text) {
        if (unit.isSurrogate() || unit.unicode() < 0x20)
            unit = QChar(QChar::ReplacementCharacter);
    }
    if (text.size() > 40)
        text = text.left(40) + QStringLiteral("…");
    return summary + QStringLiteral("、先頭「") + text + QStringLiteral("」");
}

// Whether the two files hold the same bytes.
bool sameBytes(const QString &a, const QString &b)
{
    QFile first(a);
    QFile second(b);
    if (first.size() != second.size() || !first.open(QIODevice::ReadOnly)
        || !second.open(QIODevice::ReadOnly))
        return false;
    while (!first.atEnd()) {
        if (first.read(1 << 20) != second.read(1 << 20))
            return false;
    }
    return first.error() == QFileDevice::NoError && second.error() == QFileDevice::NoError;
}

} // namespace

Module1::Module1(HostServices &host, const QString &programFolder)
    : m_document(std::make_unique<Document>())
    , host(host)
    , folders(programFolder)
    , cdiag(host)
    , document(m_document.get())
{
    QObject::connect(document, &Document::userEdited, document, [this] { userEdited(); });
}

Module1::~Module1() = default;

void Module1::markSaved()
{
    blnTextChanged = false;
    document->markSavePoint();
}

void Module1::userEdited()
{
    blnTextChanged = !document->atSavePoint();
}

void Module1::markModified()
{
    blnTextChanged = true;
    document->forgetSavePoint();
}

QString Module1::bareFileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString Module1::commandLinePath(const QString &argument)
{
    QString path = argument;
    if (path.size() >= 2 && path.startsWith(u'"') && path.endsWith(u'"'))
        path = path.mid(1, path.size() - 2);
    if (path.isEmpty())
        return QString();
    return QDir::current().absoluteFilePath(path);
}

void Module1::resetDocument()
{
    document->file() = DocumentFile();
    document->setDocumentBreak(LineBreak::CrLf);
}

bool Module1::LoadTextFile(
    const QString &path, const QString &name, std::optional<Encoding> encoding)
{
    if (!FileSystem::identityOf(path).exists) {
        host.MsgBox(
            QStringLiteral("ファイルがありません。"), MsgBoxCode::OkOnly, QStringLiteral("Error"));
        return false;
    }
    // A document opened under its own name: an interrupted save may have left a version of it.
    if (name.isEmpty() && !encoding) {
        QString leftover;
        if (!offerLeftover(path, leftover))
            return false;
        if (!leftover.isEmpty()) {
            if (!LoadTextFile(leftover, path))
                return false;
            // Its text is not the document's file yet: the save question must come.
            blnTextChanged = true;
            return true;
        }
    }
    // Taken before the read: a change that slips in between is asked about once too often, never
    // missed.
    const FileIdentity identity = FileSystem::identityOf(path);
    std::unique_ptr<DocumentLoader> loader;
    try {
        loader = std::make_unique<DocumentLoader>(path, encoding);
    } catch (const HostError &error) {
        showUnreadable(path, error.reason());
        return false;
    } catch (const std::bad_alloc &) {
        showUnreadable(path, Reason::outOfMemory);
        return false;
    }

    m_loader = std::move(loader); // a load still running gives way
    // Text that takes another name than its file's (a recovered backup) knows nothing of the file
    // it is saved to.
    DocumentFile &file = document->file();
    file = DocumentFile();
    file.path = name.isEmpty() ? path : QString();
    file.identity = identity;
    file.format = m_loader->format();
    // A freshly loaded file holds nothing that a save would have to keep. The name is the file's
    // only now that its text replaces the old one: a refused load leaves the old name, so that a
    // save never writes over a file whose text it does not hold.
    markSaved();
    nameDocument(name.isEmpty() ? path : name);
    m_loadFailed = false;
    const QString shownName = bareFileName(strFileName);
    DocumentLoader *running = m_loader.get();
    QObject::connect(
        running, &DocumentLoader::progressed, running, [this, shownName, running](int percent) {
            // A large file's encoding is a guess until the whole file is read, and may change.
            document->file().format.encoding = running->format().encoding;
            showCaption(shownName + QStringLiteral("（読み込み中 %1%）").arg(percent));
        });
    QObject::connect(running, &DocumentLoader::finished, running,
        [this, shownName] { loadFinished(shownName); });
    running->start(*document, host);
    if (!running->isFinished())
        showCaption(shownName + QStringLiteral("（読み込み中 0%）"));
    if (!m_loadFailed && name.isEmpty() && documentNamed)
        documentNamed(path);
    return !m_loadFailed;
}

bool Module1::isLoading() const
{
    // Text placed by code (a new document) may have taken the load's place in the document.
    return m_loader && !m_loader->isFinished() && document && document->isLoading();
}

void Module1::finishLoading()
{
    if (isLoading())
        m_loader->finishNow();
}

void Module1::loadFinished(const QString &shownName)
{
    // The loader is done with; it goes once its signal has returned.
    DocumentLoader *done = m_loader.release();
    done->deleteLater();
    // The break that Enter types the loader gave the document itself.
    document->file().format = done->file().format;
    document->file().finalBreak = done->file().finalBreak;
    document->file().finalBreakMarks = done->file().finalBreakMarks;

    if (!done->readError().isEmpty()) {
        // The start of a file must not pass for the file: a save would cut it short.
        const QString path = done->path();
        m_loadFailed = true;
        NewDocument();
        showUnreadable(path, done->readError());
        return;
    }
    if (setCaption)
        showCaption(shownName);
    if (done->invalidCount() > 0) {
        host.MsgBox(QStringLiteral("このファイルには、文字コードとして正しくないバイトが ")
                + QString::number(done->invalidCount()) + QStringLiteral(" か所あります（最初は ")
                + QString::number(done->firstInvalidLine()) + QStringLiteral(" 行目）。") + crlf
                + QStringLiteral("元のバイトのまま保存します。"),
            MsgBoxCode::Information);
    }
}

void Module1::showUnreadable(const QString &path, const QString &reason)
{
    host.MsgBox(QStringLiteral("ファイルを開けません。") + crlf + path + crlf + reason,
        MsgBoxCode::OkOnly | MsgBoxCode::Critical, QStringLiteral("Error"));
}

std::vector<TextMark> Module1::documentMarks() const
{
    std::vector<TextMark> marks = document->marks();
    // The final break follows the text.
    const DocumentFile &file = document->file();
    if (file.finalBreak) {
        const qsizetype length = document->length();
        for (const TextMark &mark : file.finalBreakMarks)
            marks.push_back({length + mark.position, mark.value});
    }
    return marks;
}

bool Module1::askBeforeLosingCharacters(const TextSpans &text)
{
    const Unencodable first = findUnencodable(text, document->file().format, documentMarks());
    if (first.position < 0)
        return true;

    QString shown = QString::fromUcs4(&first.codePoint, 1);
    if (QChar::isSurrogate(first.codePoint))
        shown = QString(QChar(QChar::ReplacementCharacter));
    const QString prompt = QStringLiteral("この文書には、保存先の文字コード（")
        + questionName(document->file().format.encoding)
        + QStringLiteral("）で表せない文字があります（「") + shown + QStringLiteral("」U+")
        + QStringLiteral("%1").arg(uint(first.codePoint), 4, 16, QLatin1Char('0')).toUpper()
        + QStringLiteral("、") + QString::number(lineNumberIn(text, first.position))
        + QStringLiteral(" 行目）。") + crlf + crlf
        + QStringLiteral("はい：UTF-8（BOM 付き）で保存します") + crlf
        + QStringLiteral("いいえ：表せない文字を「?」に置き換えて保存します") + crlf
        + QStringLiteral("キャンセル：保存しません");
    switch (host.MsgBox(prompt, MsgBoxCode::YesNoCancel, QStringLiteral("確認"))) {
    case vbYes:
        document->file().format.encoding = Encoding::Utf8Bom;
        return true;
    case vbNo:
        return true;
    default:
        return false;
    }
}

QByteArray Module1::documentBytes(const QString &text, Unmappable how) const
{
    const DocumentFile &file = document->file();
    return fileBytes(text, documentMarks(), file.format, file.finalBreak, how);
}

QByteArray Module1::losslessBytes(const QString &text) const
{
    const std::vector<TextMark> marks = documentMarks();
    TextFormat format = document->file().format;
    if (findUnencodable(text, format, marks).position >= 0)
        format.encoding = Encoding::Utf8Bom;
    return fileBytes(text, marks, format, document->file().finalBreak, Unmappable::Question);
}

void Module1::rememberFile(const QString &path)
{
    DocumentFile &file = document->file();
    file.path = path;
    file.identity = FileSystem::identityOf(path);
    file.offeredIdentity = FileIdentity();
}

bool Module1::askBeforeOverwritingChange(const QString &path, FileIdentity &accepted)
{
    if (path != document->file().path)
        return true;
    // Asked again for a change that came while the question itself was up.
    for (;;) {
        const FileIdentity now = FileSystem::identityOf(path);
        // A file that went away holds nothing to lose.
        if (!now.exists || now == accepted)
            return true;
        const QString prompt = QStringLiteral("「") + bareFileName(path)
            + QStringLiteral("」は、ほかのプログラムによって変更されています。") + crlf + path
            + crlf + crlf + QStringLiteral("上書きすると、その変更は失われます。上書きしますか？");
        if (host.MsgBox(prompt, MsgBoxCode::OkCancel | MsgBoxCode::Exclamation,
                QStringLiteral("確認"), {QStringLiteral("上書き"), QStringLiteral("キャンセル")})
            != vbOK)
            return false;
        accepted = now;
    }
}

void Module1::SaveTextFile(const QString &path)
{
    DocumentFile &file = document->file();
    const TextFormat before = file.format;
    // The version of the file this save may replace: the one the document knows, or one the user
    // agreed to overwrite.
    FileIdentity accepted = file.identity;
    try {
        if (!askBeforeLosingCharacters(document->textSpans()))
            throw OperationCancelled();
        // The look for another program's change comes after every other question, and once more
        // at the last moment of the write, which may take a while for a large document.
        for (;;) {
            if (!askBeforeOverwritingChange(path, accepted))
                throw OperationCancelled();
            const auto unchanged = [&] {
                if (path != file.path)
                    return;
                const FileIdentity now = FileSystem::identityOf(path);
                if (now.exists && now != accepted)
                    throw ChangedMeanwhile();
            };
            // Encoded from the text where it lies, piece by piece into the file. From the last
            // box to the end of the write no event is handled, so nothing changes the text under
            // the encoder: edits wait for the save.
            const TextSpans text = document->textSpans();
            const std::vector<TextMark> marks = documentMarks();
            const TextFormat format = file.format;
            const QStringView ending
                = file.finalBreak ? lineBreakText(*file.finalBreak) : QStringView();
            try {
                writeFileAtomically(
                    path,
                    [&](const FileSystem::PieceWriter &write) {
                        return writeDocument(
                            text, format, Unmappable::Question, marks, write, 64 * 1024, ending);
                    },
                    folders.backupFolder(), unchanged);
                break;
            } catch (const ChangedMeanwhile &) {
                continue;
            }
        }
    } catch (const FileSystem::WriteUndone &) {
        file.format = before;
        // The file holds again the very bytes it held when the write began, though its times
        // moved: that is no change of another program's.
        if (path == file.path && accepted == file.identity)
            file.identity = FileSystem::identityOf(path);
        throw;
    } catch (...) {
        file.format = before; // a failed write changes nothing, the encoding included
        throw;
    }
    markSaved();
    // What this save left is the version the next one may replace without asking.
    rememberFile(path);
    removeOfferedLeftovers(path);
    if (documentNamed)
        documentNamed(path);
}

bool Module1::offerLeftover(const QString &path, QString &chosen)
{
    chosen.clear();
    const QDateTime written = QFileInfo(path).lastModified();
    QStringList offered;
    for (const QString &leftover : FileSystem::leftoversOf(path, folders.backupFolder())) {
        // A temporary older than the document was followed by a save that went through.
        if (!FileSystem::isCopyOfOldBytes(leftover)
            && QFileInfo(leftover).lastModified() <= written)
            continue;
        // One that holds what the document holds is worth nothing more.
        if (sameBytes(leftover, path)) {
            QFile::remove(leftover);
            continue;
        }
        offered << leftover;
    }
    if (offered.isEmpty())
        return true;

    const QString &newest = offered.front();
    const bool copy = FileSystem::isCopyOfOldBytes(newest);
    const bool leftoverNewer = QFileInfo(newest).lastModified() > written;
    QString prompt = QStringLiteral("「") + bareFileName(path)
        + QStringLiteral("」の保存が途中で止められたようです。次のファイルが残っています。") + crlf
        + crlf + newest + crlf
        + (copy ? QStringLiteral("（保存前の内容のコピー）")
                : QStringLiteral("（保存しようとした内容）"))
        + fileSummary(newest) + crlf + crlf + QStringLiteral("文書：") + path + crlf
        + fileSummary(path) + crlf + crlf
        + (leftoverNewer ? QStringLiteral("残っているファイルの方が新しい日時です。")
                         : QStringLiteral("文書の方が新しい日時です。"));
    if (offered.size() > 1)
        prompt += crlf
            + QStringLiteral("ほかにも %1 個のファイルが残っています。").arg(offered.size() - 1);
    prompt += crlf + crlf
        + QStringLiteral("はい：残っているファイルの内容を開きます（保存すると文書に書き込みます）")
        + crlf + QStringLiteral("いいえ：文書をそのまま開きます") + crlf
        + QStringLiteral("キャンセル：開きません") + crlf + crlf
        + QStringLiteral("次にこの文書を保存すると、残っているファイルは削除されます。");
    switch (host.MsgBox(
        prompt, MsgBoxCode::YesNoCancel | MsgBoxCode::Exclamation, QStringLiteral("確認"))) {
    case vbYes:
        chosen = newest;
        break;
    case vbNo:
        break;
    default:
        return false;
    }
    m_offeredLeftovers = {path, offered};
    return true;
}

void Module1::removeOfferedLeftovers(const QString &savedPath)
{
    if (m_offeredLeftovers.first != savedPath)
        return;
    for (const QString &leftover : std::as_const(m_offeredLeftovers.second))
        QFile::remove(leftover);
    m_offeredLeftovers = {};
}

bool Module1::askToReloadChangedFile()
{
    if (blnTextChanged || isLoading())
        return false;
    DocumentFile &file = document->file();
    if (file.path.isEmpty() || file.path != strFileName)
        return false;
    const FileIdentity now = FileSystem::identityOf(file.path);
    if (!now.exists || now == file.identity || now == file.offeredIdentity)
        return false;
    // Noted before the box: the box itself takes the focus away and gives it back.
    file.offeredIdentity = now;
    const QString prompt = QStringLiteral("「") + bareFileName(file.path)
        + QStringLiteral("」は、ほかのプログラムによって変更されました。") + crlf + file.path + crlf
        + crlf + QStringLiteral("読み込み直しますか？");
    return host.MsgBox(prompt, MsgBoxCode::YesNo | MsgBoxCode::Question, QStringLiteral("確認"))
        == vbYes;
}

void Module1::showSaveError(const QString &path, const QString &reason)
{
    host.MsgBox(QStringLiteral("ファイルを保存できませんでした。") + crlf + path + crlf + reason,
        MsgBoxCode::OkOnly | MsgBoxCode::Critical, QStringLiteral("エラー"));
}

void Module1::showEditRefused()
{
    host.MsgBox(QStringLiteral("メモリが足りないため、この編集はできませんでした。") + crlf
            + QStringLiteral("文書は変更されていません。"),
        MsgBoxCode::OkOnly | MsgBoxCode::Critical, QStringLiteral("エラー"));
}

void Module1::readSettings()
{
    strSmtpServer = Settings::readSmtpServer(folders.configFile());
}

bool Module1::writeSettings()
{
    const QString path = folders.configFile();
    try {
        Settings::writeSmtpServer(path, strSmtpServer);
        m_settingsFailure.succeeded();
        return true;
    } catch (const HostError &error) {
        // Closing goes on; a closing the user then refuses writes again, and says nothing new.
        if (m_settingsFailure.failed(error.reason())) {
            host.MsgBox(QStringLiteral("設定ファイルを保存できませんでした。") + crlf + path + crlf
                    + error.reason(),
                MsgBoxCode::OkOnly | MsgBoxCode::Critical, QStringLiteral("エラー"));
        }
    }
    return false;
}
