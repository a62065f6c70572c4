#pragma once

#include "core/DataFolders.h"
#include "core/FailureNotice.h"
#include "host/CommonDialog.h"
#include "host/HostServices.h"
#include "text/DocumentCodec.h"
#include "text/LineBreak.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class Document;
class DocumentLoader;

// The state that the windows share, and the routines that move the document between its file and
// memory. One instance lives as long as the main window.
class Module1
{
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

    // The one document, with its file (see Document::file()); wired by the main window, whose
    // text box is its view.
    Document *document = nullptr;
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

    // Writes the text to path in the document's format; clears blnTextChanged. When path is the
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

    // Every break of the text, and the final one, becomes kind, as one undo step; Enter then
    // types kind too. Marks the document modified when anything changed.
    void convertBreaks(LineBreak kind);
    // After an undo or redo step: a conversion's step undone gives the final break and Enter's
    // break back as they were, and redone takes them again.
    void historyStepApplied();
    // The encoding the next save writes (see DocumentFormatCommands.cpp for the byte-order mark).
    void setSaveEncoding(Encoding encoding);
    // The percentage read of a load still running, -1 when none is.
    int loadPercent() const;

    // The file of a new document (CR LF, CP932, no file known), without touching the text.
    void resetDocument();

    // A new untitled document: empty text, "無題", its caption, not modified, new format.
    void NewDocument();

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

    // The file name without its folder, as the caption shows it.
    static QString bareFileName(const QString &path);

    // The path named on the command line: surrounding double quotes removed when present, a
    // relative path taken from the current folder; empty when there is none.
    static QString commandLinePath(const QString &argument);

    // The document's marks with those of its final break, as a save writes them.
    std::vector<TextMark> documentMarks() const;

private:
    bool askBeforeLosingCharacters(const TextSpans &text);
    void showUnreadable(const QString &path, const QString &reason);
    void loadFinished(const QString &shownName);
    void rememberFile(const QString &path);
    bool askBeforeOverwritingChange(const QString &path);

    // The breaks the last conversion replaced and made, while its undo step may still come.
    struct BreakConversion
    {
        LineBreak documentBefore;
        std::optional<LineBreak> finalBefore;
        LineBreak made;
    };
    std::optional<BreakConversion> m_breakConversion;

    std::unique_ptr<DocumentLoader> m_loader;
    FailureNotice m_settingsFailure;
    bool m_loadFailed = false;
};
