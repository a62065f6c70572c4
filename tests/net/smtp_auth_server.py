"""aiosmtpd as a submission server: AUTH required, the login taken only inside TLS, mails kept by
StoreHandler. With a certificate it offers STARTTLS; without one it offers none, and AUTH with it.

    /usr/bin/python3 smtp_auth_server.py PORT FOLDER USER PASSWORD [CERT KEY]
"""

import asyncio
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

from smtp_store_handler import StoreHandler


def main():
    port, folder, user, password = sys.argv[1:5]
    context = None
    if len(sys.argv) > 6:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(sys.argv[5], sys.argv[6])

    def authenticate(server, session, envelope, mechanism, data):
        ok = (isinstance(data, LoginPassword) and data.login == user.encode()
              and data.password == password.encode())
        return AuthResult(success=ok, handled=False)

    handler = StoreHandler(folder)
    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(
        lambda: SMTP(handler, tls_context=context, require_starttls=context is not None,
                     auth_required=True, auth_require_tls=context is not None,
                     authenticator=authenticate),
        "127.0.0.1", int(port)))
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    main()
