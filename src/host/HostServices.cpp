/*
 * Fallbacks that a host inherits unless it overrides them; none opens a dialog.
 */
#include "host/HostServices.h"

#include <QSslSocket>

QSslSocket *HostServices::newSocket(const QHostAddress &, QObject *parent)
{
    // A non-null parent deletes the socket unless something deletes it sooner.
    return new QSslSocket(parent);
}

QString HostServices::desktopProxy(const QUrl &)
{
    return QString();
}

bool HostServices::chooseFont(QFont &, const QString &)
{
    return false;
}

void HostServices::printWithDialog(PrintDialog, QWidget *, const QStringList &, int) { }
