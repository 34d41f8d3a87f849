#include "highlighter.h"

#include <QGuiApplication>
#include <QPalette>
#include <QTextDocument>

namespace {

// Two sets of colours: deep ones that read on a light base, bright ones
// that read on a dark base; each kind keeps its hue in both.
struct Scheme {
    QColor comment, deviceId, arrow, sensor, action, mappingValue, range, unknown, doubtful;
};

const Scheme Light = {QColor(0x6a, 0x73, 0x7d), QColor(0x00, 0x5c, 0xc5), QColor(0xa0, 0x50, 0x00),
                      QColor(0x1a, 0x7f, 0x37), QColor(0x82, 0x50, 0xdf), QColor(0xb3, 0x1d, 0x28),
                      QColor(0x00, 0x7b, 0x83), QColor(0xd7, 0x00, 0x00), QColor(0xc0, 0x80, 0x00)};
const Scheme Dark = {QColor(0x9d, 0xa5, 0xb0), QColor(0x6c, 0xb6, 0xff), QColor(0xf0, 0xa0, 0x40),
                     QColor(0x7e, 0xe7, 0x87), QColor(0xd2, 0xa8, 0xff), QColor(0xff, 0x8c, 0x8c),
                     QColor(0x56, 0xd4, 0xdd), QColor(0xff, 0x50, 0x50), QColor(0xff, 0xc0, 0x40)};

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Base).lightness() < 128;
}

} // namespace

Highlighter::Highlighter(QObject *parent) : QSyntaxHighlighter(parent)
{
    setPalette(QGuiApplication::palette());
}

void Highlighter::follow(QTextDocument *document, int characterLimit)
{
    followed = document;
    limit = characterLimit;
    // Connected before the highlighter's own reaction to changes, so that it
    // runs first and can stop that reaction for a large text.
    delete watcher;
    watcher = new QObject(this);
    connect(document, &QTextDocument::contentsChange, watcher, [this] { sizeChanged(); });
    if (size() <= limit)
        attach();
}

void Highlighter::attach()
{
    if (!followed || active || size() > limit)
        return;
    // Leaving the document and coming back drops the formats that the plain
    // interval left half applied; the text is small here, so that is cheap.
    setDocument(nullptr);
    setDocument(followed);
    // Colour now rather than on the next turn of the event loop, when the
    // text might already be a large one.
    rehighlight();
    active = true;
}

void Highlighter::sizeChanged()
{
    const bool large = size() > limit;
    if (large && active) {
        // setDocument(nullptr) would clear the formats of every line of the
        // large text, laying each one out; only stop listening to it.
        disconnect(followed, &QTextDocument::contentsChange, this, nullptr);
        active = false;
    } else if (!large && !active) {
        // After the change at hand has been handled by everyone.
        QMetaObject::invokeMethod(
            this, [this] { attach(); }, Qt::QueuedConnection);
    }
}

int Highlighter::size() const
{
    return sizeSource ? sizeSource() : followed->characterCount();
}

void Highlighter::setPalette(const QPalette &palette)
{
    const Scheme &scheme = isDark(palette) ? Dark : Light;
    auto make = [](const QColor &color, bool bold = false, bool italic = false) {
        QTextCharFormat format;
        format.setForeground(color);
        if (bold)
            format.setFontWeight(QFont::Bold);
        format.setFontItalic(italic);
        return format;
    };
    using K = kvc::TokenKind;
    formats[int(K::Comment)] = make(scheme.comment, false, true);
    formats[int(K::DeviceId)] = make(scheme.deviceId, true);
    formats[int(K::Arrow)] = make(scheme.arrow, true);
    formats[int(K::Sensor)] = make(scheme.sensor);
    formats[int(K::Action)] = make(scheme.action);
    formats[int(K::MappingValue)] = make(scheme.mappingValue);
    formats[int(K::Range)] = make(scheme.range);
    unknownUnderline = scheme.unknown;
    doubtfulUnderline = scheme.doubtful;
    if (active)
        rehighlight();
}

QTextCharFormat Highlighter::format(kvc::TokenKind kind, bool known, bool doubtful) const
{
    QTextCharFormat result = formats[int(kind)];
    if (!known || doubtful) {
        result.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        result.setUnderlineColor(known ? doubtfulUnderline : unknownUnderline);
    }
    return result;
}

void Highlighter::highlightBlock(const QString &text)
{
    const QVector<kvc::Token> tokens = kvc::lineTokens(text);
    for (const kvc::Token &token : tokens)
        setFormat(token.start, token.length, format(token.kind, token.known, token.doubtful));
}
