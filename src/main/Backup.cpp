#include "main/Backup.h"

Backup::Backup(Module1 &module, QObject *parent)
    : QObject(parent)
    , m_module(module)
{ }
