"""An aiosmtpd handler that keeps every mail it accepts.

Each mail is read back with Python's own email package and written as mail-N.json into the folder
named on the command line: the envelope, the decoded Subject and body, the header names, the raw
message and any defects the parser found. The file appears whole (written, then renamed), so a
test that sees it can read it. Run on its own, it reads a message from its input and prints the
same fields, for a mail another server kept.

    /usr/bin/python3 -m aiosmtpd -n -l 127.0.0.1:PORT -c smtp_store_handler.StoreHandler FOLDER
    /usr/bin/python3 smtp_store_handler.py < message
"""

import json
import os
import sys
from email import message_from_bytes, policy


def message_record(raw):
    message = message_from_bytes(raw, policy=policy.default)
    return {
        "header_names": list(message.keys()),
        "subject": str(message.get("Subject", "")),
        "from": str(message.get("From", "")),
        "x_mailer": str(message.get("X-Mailer", "")),
        "content_type": message.get_content_type(),
        "charset": message.get_content_charset(),
        "body": message.get_content(),
        "defects": [repr(d) for d in message.defects],
        "raw": raw.decode("ascii", "backslashreplace"),
    }


class StoreHandler:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    @classmethod
    def from_cli(cls, parser, *args):
        if len(args) != 1:
            parser.error("StoreHandler needs the folder to store mails in")
        return cls(args[0])

    async def handle_DATA(self, server, session, envelope):
        record = {
            "helo": session.host_name,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
        }
        record.update(message_record(envelope.original_content))
        self.count += 1
        path = os.path.join(self.folder, "mail-%d.json" % self.count)
        with open(path + ".part", "w", encoding="utf-8") as out:
            json.dump(record, out, ensure_ascii=False)
        os.replace(path + ".part", path)
        return "250 2.0.0 Stored"


if __name__ == "__main__":
    json.dump(message_record(sys.stdin.buffer.read()), sys.stdout)
