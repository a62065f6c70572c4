#pragma once

#include "core/DataFolders.h"
#include "core/FailureNotice.h"
#include "editor/DocumentFile.h"
#include "host/CommonDialog.h"
#include "host/HostServices.h"
#include "text/DocumentCodec.h"
#include "text/LineBreak.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class Document;
class DocumentLoader;

// The state that the windows share, and the routines that move the document between its file and
// memory. One instance lives as long as the main window.
class Module1
{
    // First, so that it outlives the loader and everything else here that points at it.
    std::unique_ptr<Document> m_document;

public:
    Module1(HostServices &host, const QString &programFolder);
    ~Module1();

    HostServices &host;
    DataFolders folders;
    CommonDialog cdiag;

    QString strFileName = QStringLiteral("無題");
    bool blnTextChanged = false;
    QString strSmtpServer;
    qint32 lngFindStart = 0;
    QString strHttpHost;
    QString strHttpPath;

    // The one document, with its file (see Document::file()), from start to end; the main window's
    // text box shows it.
    Document *const document;
    std::function<void(const QString &)> setCaption;
    // A document was opened from its file or saved under a name (the path given).
    std::function<void(const QString &)> documentNamed;

    static QString untitledName() { return QStringLiteral("無題"); }
    static QString captionFor(const QString &name) { return name + QStringLiteral(" - ベルモラ"); }

    // Loads path into the document, names the document path and captions the window; shows its own
    // boxes and returns false when the file is missing, unreadable, no regular file or too large
    // for memory (text, name, caption and flag then stay as they were; a read that fails half way
    // leaves an untitled document). The document takes the name given, the path when none is. A
    // large file goes on filling in after this returns, with its progress in the caption; the box
    // makes whatever needs the whole text wait for it (see DocumentLoader).
    // Given an encoding, the file is read in that one and not in the one it looks like.
    bool LoadTextFile(const QString &path, const QString &name = QString(),
        std::optional<Encoding> encoding = std::nullopt);
    // Whether a load is still filling the document, and completing it now.
    bool isLoading() const;
    void finishLoading();

    // The one owner of the document's name, caption and modified flag: every command names the
    // document, captions the window and marks it saved through these (each command still chooses
    // what its caption shows: the bare name, the path, a load's progress).
    void nameDocument(const QString &name) { strFileName = name; }
    void showCaption(const QString &shownName)
    {
        if (setCaption)
            setCaption(captionFor(shownName));
    }
    // Nothing unsaved: the flag clear and the history's save point here.
    void markSaved();
    // The user edited the text (typed, pasted, undid): modified unless the history stands where the
    // last save left it. Something no undo takes back (a recovered backup): modified for good.
    void userEdited();
    void markModified();

    // Writes the text to path in the document's format; clears blnTextChanged and marks the
    // history's save point. When path is the
    // document's file and another program changed it since it was loaded or last saved, asks first
    // whether to overwrite it. Throws HostError (OperationCancelled when the user declined the
    // overwrite or the unencodable-character question).
    void SaveTextFile(const QString &path);

    // When the window is activated: when another program changed the document's file and the
    // document holds nothing unsaved (a modified document is asked about at its save), asks
    // whether to load it again; true for Yes. Each change is asked about once.
    bool askToReloadChangedFile();

    // What a save would write, and what a lossless copy holds (UTF-8 with BOM where the document's
    // encoding cannot hold every character). Text is the document's: the units its file wrote in
    // another way than their encoding's own are written back so (see TextMark).
    QByteArray documentBytes(const QString &text, Unmappable how) const;
    QByteArray losslessBytes(const QString &text) const;

    // Every break of the text, and the final one, becomes kind, as one undo step that carries the
    // breaks it replaced (its undo gives them back, Enter's included); Enter then types kind too.
    // Marks the document modified when anything changed.
    void convertBreaks(LineBreak kind);
    // The encoding the next save writes (see DocumentFormatCommands.cpp for the byte-order mark).
    void setSaveEncoding(Encoding encoding);
    // The percentage read of a load still running, -1 when none is.
    int loadPercent() const;

    // The file of a new document (CR LF, CP932, no file known), without touching the text.
    void resetDocument();

    // A new untitled document: empty text, "無題", its caption, not modified, new format.
    void NewDocument();

    // Start-up: a new untitled document, then the one the command-line argument names (a missing
    // file keeps its name, so that saving creates it; any other refusal leaves 無題), then the
    // settings.
    void startUp(const QString &commandLineArgument);

    // Before the document is replaced or the window closes: when blnTextChanged is set, asks
    // "テキストが変更されています。保存しますか？" and on Yes saves through the save dialog, asking
    // again after a cancelled dialog or a failed write. True to go on (saved, or No), false for
    // Cancel.
    bool QuerySaveChanges();

    // Settings file.
    void readSettings();
    // On failure the old file stays whole, and a box names the file and the reason, once per cause.
    // Returns whether the file was written.
    bool writeSettings();

    // Shows "ファイルを保存できませんでした。" for a failed Save.
    void showSaveError(const QString &path, const QString &reason);
    // An edit refused for lack of memory (see Document::memoryRefused): the document is as it was.
    void showEditRefused();

    // The file name without its folder, as the caption shows it.
    static QString bareFileName(const QString &path);

    // The path named on the command line: surrounding double quotes removed when present, a
    // relative path taken from the current folder; empty when there is none.
    static QString commandLinePath(const QString &argument);

    // The document's marks with those of its final break, as a save writes them.
    std::vector<TextMark> documentMarks() const;

private:
    bool askBeforeLosingCharacters(const TextSpans &text);
    bool convertBreaksNow(LineBreak kind, bool finalChanges);
    void showUnreadable(const QString &path, const QString &reason);
    void loadFinished(const QString &shownName);
    void rememberFile(const QString &path);
    bool askBeforeOverwritingChange(const QString &path, FileIdentity &accepted);
    // Before path is opened under its own name: offers the newest version an interrupted save
    // left of it (see FileSystem::leftoversOf), with what each holds. False for Cancel; chosen
    // is the leftover to open in its place, or empty for the document itself.
    bool offerLeftover(const QString &path, QString &chosen);
    // The leftovers offered go once the document they were offered for is saved.
    void removeOfferedLeftovers(const QString &savedPath);

    std::unique_ptr<DocumentLoader> m_loader;
    FailureNotice m_settingsFailure;
    std::pair<QString, QStringList> m_offeredLeftovers; // the document, and what was offered
    bool m_loadFailed = false;
};
