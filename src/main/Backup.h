#pragma once

#include <QObject>

class Module1;

// The periodic backup of the text.
class Backup : public QObject
{
    Q_OBJECT
public:
    Backup(Module1 &module, QObject *parent = nullptr);

private:
    Module1 &m_module;
};
