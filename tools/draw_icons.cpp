// draw_icons <output-dir> [<ico-file>]
//
// Draws the application's icons with QPainter and writes them as PNG:
//   wifi.png     64x64   window icon
//   RX_Msg.png   100x34  "Receber Configuração" button (device -> computer)
//   TX_Msg.png   100x34  "Enviar Configuração" button  (computer -> device)
//   privado.png  32x32   password hidden (closed eye), shown at 16x16
//   visao.png    32x32   password visible (open eye), shown at 16x16
// and, given a second path, the Windows programs' icon: wifi.png as it was written, at 64x64,
// and scaled down to 48, 32, 24 and 16 pixels, each entry a PNG (read by Windows since Vista).
//
// Style: flat, antialiased, transparent background, one neutral slate tone
// for objects plus one accent colour for what the icon "means".

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

const QColor kSlate(0x37, 0x47, 0x4f);  // devices, eyes
const QColor kScreen(0xe3, 0xf2, 0xfd); // monitor screen fill
const QColor kWifiBlue(0x1e, 0x88, 0xe5);
const QColor kRxGreen(0x2e, 0x9d, 0x4f);  // receive: green, arrow to the PC
const QColor kTxOrange(0xf5, 0x7c, 0x00); // send: orange, arrow to the device

QImage blank(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

void setupPainter(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
}

// Wi-Fi mark: dot at `base` plus three concentric 90° arcs opening upwards.
// `r` is the radius of the outer arc; arcs sit at r/3, 2r/3, r.
void drawWifiMark(QPainter &p, QPointF base, qreal r, qreal stroke, const QColor &c)
{
    p.save();
    QPen pen(c, stroke, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 3; ++i) {
        const qreal ri = r * i / 3.0;
        p.drawArc(QRectF(base.x() - ri, base.y() - ri, 2 * ri, 2 * ri), 45 * 16, 90 * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(base, stroke * 0.85, stroke * 0.85);
    p.restore();
}

QImage drawWindowIcon()
{
    QImage img = blank(64, 64);
    QPainter p(&img);
    setupPainter(p);
    // Outer radius 36 with 6 px strokes fills the square edge to edge;
    // base point chosen so the mark is vertically centred.
    drawWifiMark(p, QPointF(32, 49), 36, 6.5, kWifiBlue);
    return img;
}

// IoT module: square chip with pins on both sides and a small white
// Wi-Fi mark, so it reads as "the Wi-Fi device" rather than a generic box.
void drawDevice(QPainter &p, const QRectF &body)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(kSlate);
    const int pins = 3;
    const qreal pinLen = 3.0, pinW = 2.4;
    for (int i = 0; i < pins; ++i) {
        const qreal y = body.top() + body.height() * (i + 1) / (pins + 1) - pinW / 2;
        p.drawRoundedRect(QRectF(body.left() - pinLen, y, pinLen + 1, pinW), 0.8, 0.8);
        p.drawRoundedRect(QRectF(body.right() - 1, y, pinLen + 1, pinW), 0.8, 0.8);
        const qreal x = body.left() + body.width() * (i + 1) / (pins + 1) - pinW / 2;
        p.drawRoundedRect(QRectF(x, body.top() - pinLen, pinW, pinLen + 1), 0.8, 0.8);
        p.drawRoundedRect(QRectF(x, body.bottom() - 1, pinW, pinLen + 1), 0.8, 0.8);
    }
    p.drawRoundedRect(body, 3.5, 3.5);
    const qreal r = body.width() * 0.40;
    drawWifiMark(p, QPointF(body.center().x(), body.center().y() + r * 0.55), r, 2.0, Qt::white);
    p.restore();
}

// Desktop monitor on a stand: the "computer" end of the transfer.
void drawComputer(QPainter &p, const QRectF &screen)
{
    p.save();
    const qreal frame = 2.5;
    p.setPen(QPen(kSlate, frame, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(kScreen);
    p.drawRoundedRect(screen.adjusted(frame / 2, frame / 2, -frame / 2, -frame / 2), 2.5, 2.5);
    // stand: neck + foot
    p.setPen(Qt::NoPen);
    p.setBrush(kSlate);
    const qreal cx = screen.center().x();
    p.drawRect(QRectF(cx - 2, screen.bottom(), 4, 3));
    p.drawRoundedRect(QRectF(cx - 7, screen.bottom() + 2.5, 14, 2.5), 1.2, 1.2);
    p.restore();
}

// Horizontal transfer arrow from `from` to `to` (same y): a thick rounded
// shaft with a solid triangular head.
void drawArrow(QPainter &p, QPointF from, QPointF to, const QColor &c)
{
    p.save();
    const qreal dir = (to.x() > from.x()) ? 1.0 : -1.0;
    const qreal headLen = 9.0, headHalf = 7.5, shaft = 5.0;
    const QPointF headBase(to.x() - dir * headLen, to.y());

    p.setPen(QPen(c, shaft, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, headBase + QPointF(dir * 1.0, 0));

    QPainterPath head;
    head.moveTo(to);
    head.lineTo(headBase.x(), to.y() - headHalf);
    head.lineTo(headBase.x(), to.y() + headHalf);
    head.closeSubpath();
    p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)); // softens the tip
    p.setBrush(c);
    p.drawPath(head);
    p.restore();
}

// Shared layout for both transfer buttons: device on the left, computer on
// the right, arrow in between. Only the arrow's direction and colour change,
// so the pair reads as opposites. The settings (text lines on the screen)
// share the arrow's colour, tying "these settings" to "that direction".
enum class Direction { ToComputer, ToDevice };

QImage drawTransfer(Direction d)
{
    QImage img = blank(100, 34);
    QPainter p(&img);
    setupPainter(p);

    const QRectF chip(8, 6, 22, 22);
    const QRectF screen(66, 4, 30, 22);
    const QColor accent = (d == Direction::ToComputer) ? kRxGreen : kTxOrange;

    drawDevice(p, chip);
    drawComputer(p, screen);

    const qreal y = 17;
    if (d == Direction::ToComputer)
        drawArrow(p, QPointF(38, y), QPointF(61, y), accent);
    else
        drawArrow(p, QPointF(61, y), QPointF(38, y), accent);

    // Screen content: three lines of settings text.
    p.setPen(QPen(accent, 2.0, Qt::SolidLine, Qt::RoundCap));
    const qreal lx = screen.left() + 6;
    p.drawLine(QPointF(lx, 10.5), QPointF(lx + 18, 10.5));
    p.drawLine(QPointF(lx, 15), QPointF(lx + 12, 15));
    p.drawLine(QPointF(lx, 19.5), QPointF(lx + 15, 19.5));
    return img;
}

// Eyes: 32x32 drawn with 3 px strokes so they survive downscaling to 16x16
// (1.5 px lines). Same almond width for both so toggling doesn't jump.
const qreal kEyeStroke = 3.0;

QImage drawOpenEye()
{
    QImage img = blank(32, 32);
    QPainter p(&img);
    setupPainter(p);

    QPainterPath almond;
    almond.moveTo(2.5, 16);
    almond.cubicTo(8, 6, 24, 6, 29.5, 16);
    almond.cubicTo(24, 26, 8, 26, 2.5, 16);
    p.setPen(QPen(kSlate, kEyeStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(almond);

    // Solid iris with a small highlight: reads as an eye even at 16 px.
    p.setPen(Qt::NoPen);
    p.setBrush(kSlate);
    p.drawEllipse(QPointF(16, 16), 5.5, 5.5);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(17.8, 14.2), 1.7, 1.7);
    return img;
}

QImage drawClosedEye()
{
    QImage img = blank(32, 32);
    QPainter p(&img);
    setupPainter(p);

    // Closed lid: the lower half of the open-eye almond, shifted up a bit so
    // the lashes below it keep the glyph vertically centred.
    const qreal dy = -3;
    QPainterPath lid;
    lid.moveTo(2.5, 16 + dy);
    lid.cubicTo(8, 26 + dy, 24, 26 + dy, 29.5, 16 + dy);
    p.setPen(QPen(kSlate, kEyeStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(lid);

    // Four lashes fanning out, perpendicular-ish to the lid.
    const QPointF lashes[][2] = {
        {{7.0, 18.0}, {4.0, 22.0}},
        {{12.5, 20.2}, {11.0, 25.0}},
        {{19.5, 20.2}, {21.0, 25.0}},
        {{25.0, 18.0}, {28.0, 22.0}},
    };
    for (const auto &l : lashes)
        p.drawLine(l[0], l[1]);
    return img;
}

bool save(const QImage &img, const QDir &dir, const char *name)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    // quality 0 = strongest zlib compression; output stays lossless.
    if (!img.save(path, "PNG", 0)) {
        std::fprintf(stderr, "draw_icons: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s\n", qPrintable(path));
    return true;
}

bool saveIco(const QString &pngPath, const QString &icoPath)
{
    QFile source(pngPath);
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "draw_icons: cannot read %s\n", qPrintable(pngPath));
        return false;
    }
    const QByteArray full = source.readAll();
    const QImage image = QImage::fromData(full, "PNG");
    QList<QByteArray> entries;
    QList<int> sizes;
    for (int size : {16, 24, 32, 48}) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(&buffer, "PNG", 0);
        entries << png;
        sizes << size;
    }
    entries << full;
    sizes << image.width();

    QFile ico(icoPath);
    if (!ico.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "draw_icons: cannot write %s\n", qPrintable(icoPath));
        return false;
    }
    QDataStream out(&ico);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(entries.size()); // reserved, type 1 = icon, count
    quint32 offset = 6 + 16 * entries.size();
    for (int i = 0; i < entries.size(); ++i) {
        // width, height, palette size, reserved, colour planes, bits per pixel, size, offset
        out << quint8(sizes[i]) << quint8(sizes[i]) << quint8(0) << quint8(0) << quint16(1) << quint16(32)
            << quint32(entries[i].size()) << offset;
        offset += entries[i].size();
    }
    for (const QByteArray &entry : entries)
        out.writeRawData(entry.constData(), entry.size());
    std::printf("wrote %s\n", qPrintable(icoPath));
    return out.status() == QDataStream::Ok;
}

} // namespace

int main(int argc, char **argv)
{
    // No window is ever shown; the offscreen platform keeps this runnable
    // on build machines without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: draw_icons <output-dir> [<ico-file>]\n");
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.exists() && !QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "draw_icons: cannot create %s\n", argv[1]);
        return 1;
    }

    bool ok = true;
    ok &= save(drawWindowIcon(), dir, "wifi.png");
    ok &= save(drawTransfer(Direction::ToComputer), dir, "RX_Msg.png");
    ok &= save(drawTransfer(Direction::ToDevice), dir, "TX_Msg.png");
    ok &= save(drawClosedEye(), dir, "privado.png");
    ok &= save(drawOpenEye(), dir, "visao.png");
    if (ok && argc == 3)
        ok &= saveIco(dir.filePath(QStringLiteral("wifi.png")), QString::fromLocal8Bit(argv[2]));
    return ok ? 0 : 1;
}
