#pragma once

#include "text/Encoding.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

// The program that carries a message, its arguments and what it reads on standard input. The
// program is a name to look for on PATH.
struct NetSendCommand
{
    QString program;
    QStringList arguments;
    QByteArray input;
};

// What the end of the command tells: delivered, or the reason it was not.
struct NetSendOutcome
{
    bool delivered = false;
    QString reason; // empty when delivered
};

// One pop-up message to a computer on the network: whether it can be sent, and the command that
// sends it. On Linux that is Samba's smbclient with the WinPopup message (-M), the same SMB
// messaging that "net send" used; on Windows it is "net send" itself.
class NetSendMessage
{
public:
    enum class Problem {
        None,
        BadTarget, // not a computer name nor an address
        Unencodable, // a character Shift_JIS cannot hold
        TooLong, // more than smbclient reads
    };

    // smbclient reads at most this many bytes of message and silently drops the rest; each line
    // break costs two, since it turns LF into CR LF as it reads.
    static constexpr qsizetype MaxBytes = 1598;

    NetSendMessage(const QString &target, const QString &message);

    // The first problem in the order the dialog reports them.
    Problem problem() const;
    // The first character of the message that Shift_JIS cannot hold (position -1 when none).
    Unencodable unencodable() const;
    // The message in bytes as smbclient counts them.
    qsizetype byteLength() const;

    // The command for this platform, and the two it chooses from.
    NetSendCommand command() const;
    NetSendCommand smbclientCommand() const;
    NetSendCommand netSendCommand() const;

    // A NetBIOS name (up to 15 characters, no spaces nor \/:*?"<>|), a DNS host name (letters,
    // digits, "-" and "."), or an IPv4 or IPv6 address; never anything that starts with "-", so
    // that it cannot be taken for an option.
    static bool isValidTarget(QStringView target);
    // A dotted-quad IPv4 address or an IPv6 address.
    static bool isAddress(QStringView target);

    // What smbclient is given on standard input: the text in CP932 with every line break (CR LF,
    // CR or LF) as one LF, which smbclient turns back into CR LF.
    static QByteArray smbclientInput(QStringView message);

    // Reads how smbclient ended. It exits 0 even when the message was refused or timed out, so a
    // "cli_message returned NT_STATUS_…" line counts as much as the exit code.
    static NetSendOutcome readSmbclientOutcome(int exitCode, bool crashed,
        const QByteArray &standardOutput, const QByteArray &standardError);
    // Reads how "net send" ended: its exit code, and what it printed as the reason.
    static NetSendOutcome readNetSendOutcome(int exitCode, bool crashed,
        const QByteArray &standardOutput, const QByteArray &standardError);
    // The outcome for the platform's command.
    static NetSendOutcome readOutcome(int exitCode, bool crashed, const QByteArray &standardOutput,
        const QByteArray &standardError);

    // The reason shown when the program is not installed.
    static QString notFoundReason(const QString &program);

private:
    QString m_target;
    QString m_message;
};
