#include "tools/FindAgain.h"

#include "core/Module1.h"
#include "editor/Document.h"
#include "editor/DocumentSearch.h"
#include "tools/BusyCursor.h"

#include <new>

bool findAgain(Module1 &module, const QString &key, bool forward)
{
    Document &document = *module.document;
    qsizetype found = -1;
    try {
        BusyCursor busy;
        const TextSpans text = document.textSpans();
        found = forward
            ? DocumentSearch::indexOf(text, key, document.selStart() + document.selLength())
            : DocumentSearch::lastIndexBefore(text, key, document.selStart());
    } catch (const std::bad_alloc &) {
        module.host.MsgBox(QStringLiteral("メモリが足りないため、検索できませんでした。"),
            MsgBoxCode::OkOnly | MsgBoxCode::Critical, QStringLiteral("エラー"));
        return false;
    }
    if (found < 0) {
        showNotFound(module, key);
        return false;
    }
    document.setSelStart(found);
    document.setSelLength(key.size());
    return true;
}

void showNotFound(Module1 &module, const QString &key)
{
    module.host.MsgBox(QStringLiteral("\"") + key + QStringLiteral("\"が見つかりませんでした。"),
        MsgBoxCode::Information, QStringLiteral("検索"));
}
