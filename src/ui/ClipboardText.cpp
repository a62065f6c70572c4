/*
 * Wraps a function as clipboard data: formats announces plain text without calling it, and
 * retrieveData runs it anew for each request and keeps no copy.
 */
#include "ui/ClipboardText.h"

#include <QMimeData>
#include <QVariant>

namespace {

class TextOnDemand : public QMimeData
{
public:
    explicit TextOnDemand(std::function<QString()> text)
        : m_text(std::move(text))
    { }
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString &type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString &type, QMetaType) const override
    {
        // Asking for another type, such as HTML, gives an invalid QVariant and does not run the
        // function.
        if (!hasFormat(type))
            return {};
        return m_text();
    }

private:
    std::function<QString()> m_text;
};

} // namespace

QMimeData *textOnDemand(std::function<QString()> text)
{
    return new TextOnDemand(std::move(text));
}
