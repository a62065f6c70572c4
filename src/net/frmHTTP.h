#pragma once

#include "net/HttpFetch.h"
#include "ui/ToolWindow.h"

class Module1;
class QLabel;
class QLineEdit;
class QPushButton;

// The HTTP fetch dialog: the box takes host and path, 開始 fetches them, and the server's answer,
// status line and headers included, becomes the main text as a new untitled document.
class frmHTTP : public ToolWindow, private HttpTextRoom
{
    Q_OBJECT
public:
    frmHTTP(Module1 &module, QWidget *mainWindow);
    // Its controls, one row each.
    static const DialogTable &table();

    HttpFetch *fetch() const { return m_fetch; }

protected:
    void Form_Unload() override;

private:
    void Form_Load();
    void cmdGet_Click();
    void cmdClose_Click();
    void fetch_AnswerStarted();
    void fetch_TextArrived(const QString &text);
    bool answerGoesOn();
    void makeRoom(qsizetype units);
    bool roomFits(qsizetype units);
    void stopForMemory();
    char16_t *roomFor(qsizetype units) override;
    void written(qsizetype units) override;
    void fetch_Failed(const QString &reason);
    void txtTextArea_UserEdit();
    void stopFetch(const QString &reason);

    Module1 &m_module;
    HttpFetch *m_fetch;
    QLabel *Label1;
    QLineEdit *txtURL;
    QPushButton *cmdClose;
    QPushButton *cmdGet;

    // The document the user agreed to replace when clicking 開始, and what the answer has put in.
    QString m_nameAtGet;
    bool m_editedSinceGet = false;
    qsizetype m_shownCharacters = 0;
    bool m_roomMade = false;
};
