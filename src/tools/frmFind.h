#pragma once

#include "tools/FindOptionBoxes.h"
#include "ui/ToolWindow.h"

#include <memory>

class Module1;
class QLabel;
class QLineEdit;
class QPushButton;

// Finds the next occurrence of a key in the main text, searching forward from just after the
// selection, and selects it. Modeless; the main window keeps one instance. With every option as it
// starts (case and width count, no wrap-around) it matches exactly, as it always did; below its
// controls are the options 次を検索 and 前を検索 search with too, and すべて強調.
class frmFind : public ToolWindow
{
    Q_OBJECT
public:
    frmFind(Module1 &module, QWidget *mainWindow);
    // Its controls, one row each.
    static const DialogTable &table();

    QLabel *Label1 = nullptr;
    QLineEdit *txtFindkey = nullptr;
    QPushButton *cmdFindNext = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPushButton *cmdHighlightAll = nullptr;
    // What the option boxes say now.
    FindOptions options() const;

Q_SIGNALS:
    // すべて強調: the main window marks every match of finder in the rows it shows.
    void highlightAll(std::shared_ptr<const TextFinder> finder);

private:
    void Form_Load();
    void cmdFindNext_Click();
    void cmdCancel_Click();
    void cmdHighlightAll_Click();
    void bringMainToFront();

    Module1 &m_module;
    QWidget *m_mainWindow;
    FindOptionBoxes m_options;
};
