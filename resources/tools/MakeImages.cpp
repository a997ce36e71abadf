// Draws the program's 16x16 pictures with QPainter and writes them as PNG strips:
//   MakeImages <resources folder>  ->  Images/ToolBar.png (58 toolbar pictures), ImgRes.dat and
//   the program icon at every size the desktop asks for, as its icon theme lays it out:
//   icons/hicolor/<n>x<n>/apps/varnholt-ol.png (window, tray, desktop menu; installed as it is)
// The first 29 pictures follow the menu's ImageIndex values; 57 is the "add" picture.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>

namespace {

// Edge of one picture in pixels. The drawing code uses literal coordinates on a 16-unit grid and
// Strip does not scale them, so a larger value would add empty space and not enlarge the pictures.
constexpr int kSize = 16;
// Must equal the length of the list in Pictures; main stops before writing anything if the two
// differ.
constexpr int kCount = 58;

const QColor kBlue(0x2f, 0x6f, 0xc4), kDarkBlue(0x1d, 0x4f, 0x91), kGreen(0x2e, 0x9e, 0x4f), kRed(0xd0, 0x3b, 0x2f),
    kOrange(0xe8, 0x8a, 0x1a), kYellow(0xf2, 0xc4, 0x1b), kBrown(0xb0, 0x7a, 0x3c), kGrey(0x6b, 0x72, 0x7a),
    kPaper(0xfb, 0xfb, 0xf6), kPurple(0x7b, 0x4f, 0xb5), kTeal(0x1f, 0x9a, 0x9a);

using Draw = std::function<void(QPainter &)>;

// The round caps matter beyond looks: drawPoint then gives a round dot as wide as the pen, which
// the dots in pictures 3, 38 and 51 rely on. They also lengthen a line by half the pen width at
// both ends.
QPen Pen(const QColor &color, qreal width = 1.2)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Coordinates ending in .5 put a 1-wide pen exactly on one pixel row or column: the left edge at
// 3.5 covers 3 to 4 and stays sharp under antialiasing. The step from (10, 1.5) to (12.5, 4) is
// the cut corner. The paper brush stays set for whatever is drawn next.
void Document(QPainter &p, const QColor &edge = kGrey)
{
    QPainterPath page;
    page.moveTo(3.5, 1.5);
    page.lineTo(10, 1.5);
    page.lineTo(12.5, 4);
    page.lineTo(12.5, 14.5);
    page.lineTo(3.5, 14.5);
    page.closeSubpath();
    p.setPen(Pen(edge, 1));
    p.setBrush(kPaper);
    p.drawPath(page);
}

void TextLines(QPainter &p, int from = 5, int to = 12, const QColor &color = kGrey)
{
    p.setPen(Pen(color, 1));
    for (int y = from; y <= to; y += 2)
        p.drawLine(QPointF(5.5, y + 0.5), QPointF(10.5, y + 0.5));
}

void Arrow(QPainter &p, QPointF from, QPointF to, const QColor &color, qreal width = 2)
{
    p.setPen(Pen(color, width));
    p.drawLine(from, to);
    // Runs backwards from the tip, because setLength and setAngle keep the first point: both wings
    // therefore start at the tip. For an arrow from (8, 0.5) to (8, 7.5) the angle is 90, the
    // wings take 130 and 50, and they end near (5.75, 4.8) and (10.25, 4.8). The two points must
    // differ, or there is no direction to turn from.
    const QLineF line(to, from);
    QLineF wing1 = line;
    wing1.setLength(3.5);
    wing1.setAngle(line.angle() + 40);
    QLineF wing2 = line;
    wing2.setLength(3.5);
    wing2.setAngle(line.angle() - 40);
    p.drawLine(wing1);
    p.drawLine(wing2);
}

// The lighter line lies a third of the way down and one unit in from the sides. For the box at
// (2.5, 8.5) sized 11 by 6 it runs at y 10.5 from 3.5 to 12.5.
void Box(QPainter &p, QRectF r, const QColor &color = kBrown)
{
    p.setPen(Pen(color.darker(140), 1));
    p.setBrush(color);
    p.drawRect(r);
    p.setPen(Pen(color.lighter(140), 1));
    p.drawLine(QPointF(r.left() + 1, r.top() + r.height() / 3), QPointF(r.right() - 1, r.top() + r.height() / 3));
}

void Magnifier(QPainter &p, QPointF centre, qreal radius, const QColor &color = kDarkBlue)
{
    p.setPen(Pen(color, 1.6));
    p.setBrush(QColor(0xd8, 0xe8, 0xfa));
    p.drawEllipse(centre, radius, radius);
    p.setPen(Pen(color, 2.4));
    // On a 45 degree diagonal the rim is about 0.7 of the radius away along x and y, so the handle
    // starts on the rim at the lower right. With centre (8, 9) and radius 3.2 it goes from (10.24,
    // 11.24) to (13.74, 14.74).
    p.drawLine(centre + QPointF(radius * 0.7, radius * 0.7), centre + QPointF(radius * 0.7 + 3.5, radius * 0.7 + 3.5));
}

// The position is the left end of the tick, not its lowest point. From (4.5, 10.5) it goes down to
// (7, 13) and up to (11.5, 7). The scale applies to the pen as well, so small ticks stay in
// proportion.
void Check(QPainter &p, QPointF at, const QColor &color = kGreen, qreal scale = 1)
{
    p.setPen(Pen(color, 2 * scale));
    p.drawPolyline(QPolygonF{at, at + QPointF(2.5 * scale, 2.5 * scale), at + QPointF(7 * scale, -3.5 * scale)});
}

// The round caps reach beyond half: around (8, 8) with half 4 and width 2.4 the arms cover 2.8 to
// 13.2.
void Plus(QPainter &p, QPointF centre, qreal half, const QColor &color = kGreen, qreal width = 2.4)
{
    p.setPen(Pen(color, width));
    p.drawLine(centre - QPointF(half, 0), centre + QPointF(half, 0));
    p.drawLine(centre - QPointF(0, half), centre + QPointF(0, half));
}

// Bars start 3.5 apart and are 2.6 wide, so four of them fill 2.5 to 15.6 and a fifth would start
// at 16.5, outside the picture. They stand on y 14, the upper edge of the axis line, so a height
// of 12 reaches up to y 2. Colours repeat when there are fewer than bars, hence the list must not
// be empty.
void Bars(QPainter &p, const QList<int> &heights, const QList<QColor> &colors)
{
    p.setPen(Pen(kGrey, 1));
    p.drawLine(QPointF(1.5, 14.5), QPointF(14.5, 14.5));
    p.setPen(Qt::NoPen);
    for (int i = 0; i < heights.size(); ++i) {
        p.setBrush(colors.at(i % colors.size()));
        p.drawRect(QRectF(2.5 + i * 3.5, 14 - heights.at(i), 2.6, heights.at(i)));
    }
}

// The position lies between head and shoulders. For (5.5, 9) the head is centred at (5.5, 4.5) and
// the shoulders span y 7.5 to 12.
void Person(QPainter &p, QPointF at, const QColor &color, qreal scale = 1)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(at + QPointF(0, -4.5 * scale), 2.3 * scale, 2.3 * scale);
    // Qt counts angles in sixteenths of a degree, so 180 * 16 is a half turn, counter-clockwise
    // from three o'clock. That keeps the upper half of the circle, closed by a straight base.
    p.drawChord(QRectF(at.x() - 4.5 * scale, at.y() - 1.5 * scale, 9 * scale, 9 * scale), 0, 180 * 16);
}

void Key(QPainter &p, const QColor &color = kYellow)
{
    p.setPen(Pen(color.darker(150), 1));
    p.setBrush(color);
    p.drawEllipse(QPointF(5, 6), 3.5, 3.5);
    // The hole is painted in the paper colour, not cut out, so it is not transparent in the strip.
    p.setBrush(kPaper);
    p.drawEllipse(QPointF(4.3, 5.3), 1, 1);
    p.setPen(Pen(color.darker(150), 2));
    // The shaft starts where the 45 degree diagonal leaves the ring. It follows y = x + 1, and
    // both teeth begin on that line, at (11, 12) and (12.8, 13.8), and stand at right angles to
    // it.
    p.drawLine(QPointF(7.5, 8.5), QPointF(13.5, 14.5));
    p.drawLine(QPointF(11, 12), QPointF(12.5, 10.5));
    p.drawLine(QPointF(12.8, 13.8), QPointF(14.3, 12.3));
}

void Padlock(QPainter &p, bool open)
{
    p.setPen(Pen(kGrey, 1.8));
    p.setBrush(Qt::NoBrush);
    // The open shackle is the same arc moved 2 units to the right.
    if (open)
        p.drawArc(QRectF(7, 1.5, 6, 9), 0, 180 * 16);
    else
        p.drawArc(QRectF(5, 1.5, 6, 9), 0, 180 * 16);
    // The right leg is drawn in both states, the left one only when closed, so the open shackle
    // ends in the air at (7, 6).
    p.drawLine(QPointF(open ? 13 : 11, 6), QPointF(open ? 13 : 11, 8));
    if (!open)
        p.drawLine(QPointF(5, 6), QPointF(5, 8));
    // The body comes last to cover the lower ends of the legs, which reach y 8 while the body
    // starts at 7.5.
    p.setPen(Pen(kOrange.darker(140), 1));
    p.setBrush(kOrange);
    p.drawRoundedRect(QRectF(2.5, 7.5, 11, 7), 1.5, 1.5);
}

void Gear(QPainter &p, QPointF c, qreal r, const QColor &color)
{
    QPainterPath gear;
    for (int i = 0; i < 8; ++i) {
        QTransform t;
        // Moving first and then rotating makes the rotation act on the tooth around the origin
        // before it is carried to the centre. The other order would swing the centre itself
        // around.
        t.translate(c.x(), c.y());
        t.rotate(i * 45);
        // A tooth overlaps the disc by 1.2 units: with radius 4.6 it lies between 3.4 and 6.4 from
        // the centre, so no gap opens at the curved rim.
        gear.addPolygon(t.map(QPolygonF(QRectF(-1.6, -r - 1.8, 3.2, 3))));
    }
    gear.addEllipse(c, r, r);
    p.setPen(Pen(color.darker(140), 0.8));
    p.setBrush(color);
    // simplified() merges teeth and disc into one outline. Without it the seams would be stroked,
    // and the path's odd-even fill would leave the overlaps empty.
    p.drawPath(gear.simplified());
    p.setBrush(kPaper);
    p.drawEllipse(c, r * 0.4, r * 0.4);
}

// A circle seen from the side: radius 6 gives an ellipse 12 wide and 5.4 high. Picture 4 stacks
// three of them, lowest first, so that the upper ones cover the lower.
void Coin(QPainter &p, QPointF c, qreal r)
{
    p.setPen(Pen(kOrange.darker(130), 1));
    p.setBrush(kYellow);
    p.drawEllipse(c, r, r * 0.45);
}

void Envelope(QPainter &p, const QColor &color = kBlue)
{
    p.setPen(Pen(color.darker(130), 1));
    p.setBrush(kPaper);
    p.drawRect(QRectF(1.5, 3.5, 13, 9));
    // The flap's point at (8, 9) is drawn over the filled rectangle, whose upper corners it joins.
    p.drawPolyline(QPolygonF{QPointF(1.5, 3.5), QPointF(8, 9), QPointF(14.5, 3.5)});
}

void Clock(QPainter &p, QPointF c, qreal r, const QColor &color = kBlue)
{
    p.setPen(Pen(color, 1.4));
    p.setBrush(kPaper);
    p.drawEllipse(c, r, r);
    p.setPen(Pen(kGrey, 1.4));
    // The hands scale with the radius and show three o'clock: at radius 6.5 the long one reaches
    // 4.2 up and the short one 3.25 to the right.
    p.drawLine(c, c + QPointF(0, -r * 0.65));
    p.drawLine(c, c + QPointF(r * 0.5, 0));
}

void Truck(QPainter &p)
{
    p.setPen(Pen(kDarkBlue.darker(120), 1));
    p.setBrush(kBlue);
    p.drawRect(QRectF(1.5, 4.5, 8, 6.5));
    p.setBrush(kOrange);
    p.drawPolygon(QPolygonF{QPointF(9.5, 6.5), QPointF(12.5, 6.5), QPointF(14.5, 9), QPointF(14.5, 11), QPointF(9.5, 11)});
    // The wheels come after load area and cab, as they overlap the lower edge of both: their tops
    // are at y 10.2 and the body ends at 11.
    p.setBrush(QColor(0x33, 0x33, 0x33));
    p.drawEllipse(QPointF(4.5, 12), 1.8, 1.8);
    p.drawEllipse(QPointF(12, 12), 1.8, 1.8);
}

void Cart(QPainter &p)
{
    p.setPen(Pen(kDarkBlue, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF{QPointF(1, 2.5), QPointF(3.5, 2.5), QPointF(5, 10), QPointF(13, 10), QPointF(14.5, 4.5), QPointF(4, 4.5)});
    p.setBrush(kBlue);
    // The pen is switched off so the filled basket and the wheels keep their exact size inside the
    // wire outline drawn before.
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(5, 5.5, 8.5, 3.5));
    p.setBrush(QColor(0x33, 0x33, 0x33));
    p.drawEllipse(QPointF(6, 13), 1.5, 1.5);
    p.drawEllipse(QPointF(12, 13), 1.5, 1.5);
}

void Shop(QPainter &p)
{
    p.setPen(Pen(kGrey, 1));
    p.setBrush(kPaper);
    p.drawRect(QRectF(2.5, 7.5, 11, 7));
    p.setBrush(kRed);
    // Four stripes of 3.25 make an awning 13 wide, from 1.5 to 14.5, which stands out one unit
    // beyond the wall on both sides. Even stripes are red, odd ones paper-coloured.
    for (int i = 0; i < 4; ++i) {
        p.setBrush(i % 2 ? kPaper : kRed);
        p.drawRect(QRectF(1.5 + i * 3.25, 3.5, 3.25, 4));
    }
    p.setBrush(kBlue);
    p.drawRect(QRectF(4.5, 9.5, 3, 5));
    p.setBrush(QColor(0xd8, 0xe8, 0xfa));
    p.drawRect(QRectF(9, 9.5, 3, 3));
}

void Printer(QPainter &p)
{
    p.setPen(Pen(kGrey, 1));
    p.setBrush(kPaper);
    p.drawRect(QRectF(4.5, 1.5, 7, 5));
    p.setBrush(QColor(0x9a, 0xa0, 0xa6));
    p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1, 1);
    // Drawn after the housing, so that the printed sheet appears to come out in front of it, while
    // the blank sheet above ends at its top edge.
    p.setBrush(kPaper);
    p.drawRect(QRectF(4.5, 10.5, 7, 4));
    p.setPen(Pen(kGreen, 1.2));
    p.drawPoint(QPointF(12.5, 8.5));
}

void Floppy(QPainter &p)
{
    p.setPen(Pen(kDarkBlue.darker(120), 1));
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1, 1);
    p.setBrush(kPaper);
    p.drawRect(QRectF(4, 1.5, 8, 5));
    p.setBrush(QColor(0xd0, 0xd8, 0xe0));
    p.drawRect(QRectF(3.5, 9, 9, 5.5));
}

void Folder(QPainter &p, bool open)
{
    p.setPen(Pen(kOrange.darker(140), 1));
    p.setBrush(kYellow.darker(110));
    p.drawPolygon(QPolygonF{QPointF(1.5, 3.5), QPointF(6, 3.5), QPointF(7.5, 5), QPointF(14.5, 5), QPointF(14.5, 13.5), QPointF(1.5, 13.5)});
    p.setBrush(kYellow);
    // The open front keeps its bottom edge on y 13.5 but its top edge is shifted 2 units to the
    // right, which makes it lean forward and leaves some of the darker back visible.
    if (open)
        p.drawPolygon(QPolygonF{QPointF(3.5, 7.5), QPointF(15.5, 7.5), QPointF(13.5, 13.5), QPointF(1.5, 13.5)});
    else
        p.drawRect(QRectF(1.5, 6.5, 13, 7));
}

void Calendar(QPainter &p)
{
    p.setPen(Pen(kGrey, 1));
    p.setBrush(kPaper);
    p.drawRect(QRectF(1.5, 2.5, 13, 12));
    p.setBrush(kRed);
    p.drawRect(QRectF(1.5, 2.5, 13, 3.5));
    p.setPen(Qt::NoPen);
    p.setBrush(kGrey);
    // Twelve day marks in four columns, from x 3 to 13.6, and three rows, from y 7.5 to 13.5,
    // which keeps them inside the frame.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            p.drawRect(QRectF(3 + col * 3, 7.5 + row * 2.3, 1.6, 1.4));
}

// The position in this list is the picture's number, so a new entry belongs at the end; one put in
// between would shift the icons after it. An entry draws in its own 0 to 16 square and can change
// pen and brush freely, because Strip restores the painter afterwards. Within an entry, later
// shapes cover earlier ones.
QList<Draw> Pictures()
{
    return {
        /* 0 采购管理 */ [](QPainter &p) { Cart(p); },
        /* 1 采购入库 */ [](QPainter &p) { Box(p, QRectF(2.5, 8.5, 11, 6)); Arrow(p, QPointF(8, 0.5), QPointF(8, 7.5), kGreen); },
        /* 2 采购退货 */ [](QPainter &p) { Box(p, QRectF(2.5, 8.5, 11, 6)); Arrow(p, QPointF(8, 7.5), QPointF(8, 0.5), kRed); },
        /* 3 库存预警 */ [](QPainter &p) {
            p.setPen(Pen(kOrange.darker(130), 1));
            p.setBrush(kYellow);
            p.drawPolygon(QPolygonF{QPointF(8, 1.5), QPointF(15, 14.5), QPointF(1, 14.5)});
            p.setPen(Pen(QColor(0x33, 0x33, 0x33), 1.8));
            // The stroke and a dot from the same pen form the exclamation mark.
            p.drawLine(QPointF(8, 6), QPointF(8, 10));
            p.drawPoint(QPointF(8, 12.6));
        },
        /* 4 销售管理 */ [](QPainter &p) { Coin(p, QPointF(8, 12), 6); Coin(p, QPointF(8, 9), 6); Coin(p, QPointF(8, 6), 6); },
        /* 5 销售统计 */ [](QPainter &p) { Bars(p, {5, 9, 7, 12}, {kBlue}); },
        /* 6 店铺销售排行 */ [](QPainter &p) { Bars(p, {12, 9, 6, 3}, {kOrange, kBlue, kBlue, kBlue}); },
        /* 7 订单管理 */ [](QPainter &p) {
            p.setPen(Pen(kBrown.darker(130), 1));
            p.setBrush(kBrown);
            p.drawRoundedRect(QRectF(2.5, 2.5, 11, 12.5), 1, 1);
            p.setBrush(kPaper);
            p.drawRect(QRectF(4, 4, 8, 9.5));
            // The clip is painted after board and sheet because it overlaps the top of both.
            p.setBrush(kGrey);
            p.drawRect(QRectF(5.5, 1.5, 5, 2.5));
            TextLines(p, 6, 11);
        },
        /* 8 订单查询 */ [](QPainter &p) { Document(p); TextLines(p, 4, 6); Magnifier(p, QPointF(8, 9), 3.2); },
        /* 9 订单下载 */ [](QPainter &p) {
            Arrow(p, QPointF(8, 1), QPointF(8, 10), kBlue, 2.4);
            p.setPen(Pen(kGrey, 1.6));
            p.drawPolyline(QPolygonF{QPointF(2, 10), QPointF(2, 14), QPointF(14, 14), QPointF(14, 10)});
        },
        /* 10 订单审核 */ [](QPainter &p) { Document(p); TextLines(p, 4, 6); Check(p, QPointF(4.5, 10.5)); },
        /* 11 发货管理 */ [](QPainter &p) { Truck(p); },
        /* 12 退货处理 */ [](QPainter &p) {
            p.setPen(Pen(kRed, 2));
            p.setBrush(Qt::NoBrush);
            // Starting at -90 degrees and turning 180 counter-clockwise gives the right half of
            // the ellipse, from (8, 12.5) up to (8, 3.5). The line below extends the lower end to
            // the left, and the arrow starts at x 10 to run over the upper end.
            p.drawArc(QRectF(3, 3.5, 10, 9), -90 * 16, 180 * 16);
            p.drawLine(QPointF(8, 12.5), QPointF(4, 12.5));
            Arrow(p, QPointF(10, 3.5), QPointF(3, 3.5), kRed);
        },
        /* 13 库存管理 */ [](QPainter &p) { Box(p, QRectF(1.5, 8.5, 6.5, 6)); Box(p, QRectF(8, 8.5, 6.5, 6)); Box(p, QRectF(4.75, 2.5, 6.5, 6)); },
        /* 14 商品资料 */ [](QPainter &p) {
            p.setPen(Pen(kTeal.darker(130), 1));
            p.setBrush(kTeal);
            p.drawPolygon(QPolygonF{QPointF(1.5, 3), QPointF(7, 1.5), QPointF(14.5, 9), QPointF(9, 14.5), QPointF(1.5, 7)});
            p.setBrush(kPaper);
            p.drawEllipse(QPointF(5, 5), 1.3, 1.3);
        },
        /* 15 库存查询 */ [](QPainter &p) { Box(p, QRectF(1.5, 6.5, 9, 8)); Magnifier(p, QPointF(10, 5.5), 3.3); },
        /* 16 库存调整 */ [](QPainter &p) {
            p.setPen(Pen(kGrey, 1.2));
            // The rails lie at y 3.5, 8 and 12.5. The handles below are 4 high and centred on
            // them, for instance from 1.5 to 5.5 on the first.
            for (int i = 0; i < 3; ++i)
                p.drawLine(QPointF(1.5, 3.5 + i * 4.5), QPointF(14.5, 3.5 + i * 4.5));
            p.setPen(Pen(kDarkBlue, 1));
            p.setBrush(kBlue);
            p.drawRect(QRectF(9, 1.5, 3, 4));
            p.drawRect(QRectF(3, 6, 3, 4));
            p.drawRect(QRectF(7, 10.5, 3, 4));
        },
        /* 17 盘点 */ [](QPainter &p) {
            Document(p);
            for (int i = 0; i < 3; ++i) {
                Check(p, QPointF(4.5, 4.8 + i * 3.5), kGreen, 0.45);
                // Has to be set again for every row, because Check leaves its own green pen
                // behind.
                p.setPen(Pen(kGrey, 1));
                p.drawLine(QPointF(8.5, 4.5 + i * 3.5), QPointF(11, 4.5 + i * 3.5));
            }
        },
        /* 18 报损 */ [](QPainter &p) {
            Box(p, QRectF(2.5, 5.5, 11, 9), kBrown);
            p.setPen(Pen(kRed, 2.2));
            p.drawLine(QPointF(5, 1.5), QPointF(11, 7.5));
            p.drawLine(QPointF(11, 1.5), QPointF(5, 7.5));
        },
        /* 19 统计报表 */ [](QPainter &p) {
            // The paper-coloured pen separates the slices. Their angles close the circle: 90 to
            // 290, 290 to 390 (which is 30), and 30 to 90. The last slice uses a rectangle moved
            // by one unit right and up, so it stands out from the pie.
            p.setPen(Pen(kPaper, 0.8));
            p.setBrush(kBlue);
            p.drawPie(QRectF(1.5, 1.5, 13, 13), 90 * 16, 200 * 16);
            p.setBrush(kOrange);
            p.drawPie(QRectF(1.5, 1.5, 13, 13), 290 * 16, 100 * 16);
            p.setBrush(kGreen);
            p.drawPie(QRectF(2.5, 0.5, 13, 13), 30 * 16, 60 * 16);
        },
        /* 20 日销售报表 */ [](QPainter &p) { Calendar(p); },
        /* 21 商品销售报表 */ [](QPainter &p) {
            Document(p);
            p.setPen(Qt::NoPen);
            p.setBrush(kBlue);
            // Top and height of the three bars add up to 13, their common base line; change both
            // together.
            p.drawRect(QRectF(5, 9, 1.8, 4));
            p.setBrush(kGreen);
            p.drawRect(QRectF(7.5, 6, 1.8, 7));
            p.setBrush(kOrange);
            p.drawRect(QRectF(10, 7.5, 1.5, 5.5));
        },
        /* 22 系统设置 */ [](QPainter &p) { Gear(p, QPointF(8, 8), 4.6, kGrey); },
        /* 23 店铺管理 */ [](QPainter &p) { Shop(p); },
        /* 24 工具栏 */ [](QPainter &p) {
            p.setPen(Pen(kGrey, 1));
            p.setBrush(QColor(0xe4, 0xe7, 0xeb));
            p.drawRect(QRectF(0.5, 4.5, 15, 7));
            p.setPen(Qt::NoPen);
            const QList<QColor> colors{kBlue, kGreen, kOrange};
            // Buttons start at x 2, 6.6 and 11.2; the last ends at 14.6, inside the bar's right
            // edge at 15.5.
            for (int i = 0; i < 3; ++i) {
                p.setBrush(colors.at(i));
                p.drawRoundedRect(QRectF(2 + i * 4.6, 6, 3.4, 4), 0.8, 0.8);
            }
        },
        /* 25 子账号授权 */ [](QPainter &p) { Person(p, QPointF(5.5, 9), kBlue); Person(p, QPointF(11, 10), kTeal, 0.85); },
        /* 26 修改密码 */ [](QPainter &p) { Key(p); },
        /* 27 邮件发送列表 */ [](QPainter &p) { Envelope(p); },
        /* 28 登录日志 */ [](QPainter &p) { Document(p); TextLines(p, 4, 6); Clock(p, QPointF(10, 10.5), 4); },
        /* 29 保存 */ [](QPainter &p) { Floppy(p); },
        /* 30 打印 */ [](QPainter &p) { Printer(p); },
        /* 31 刷新 */ [](QPainter &p) {
            p.setPen(Pen(kGreen, 2));
            p.setBrush(Qt::NoBrush);
            // An arc of 280 degrees from 30 to 310 leaves an 80 degree gap on the right. The arrow
            // points upwards there, beside the arc's upper end.
            p.drawArc(QRectF(2.5, 2.5, 11, 11), 30 * 16, 280 * 16);
            Arrow(p, QPointF(12.5, 8), QPointF(13, 4), kGreen, 1.8);
        },
        /* 32 删除 */ [](QPainter &p) {
            p.setPen(Pen(kRed, 2.6));
            p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
            p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        },
        /* 33 编辑 */ [](QPainter &p) {
            Document(p);
            p.setPen(Pen(kOrange.darker(120), 2.2));
            p.drawLine(QPointF(6, 12), QPointF(14, 4));
            // The short dark stroke continues the orange one at its lower end as the pencil's
            // point.
            p.setPen(Pen(QColor(0x33, 0x33, 0x33), 1.4));
            p.drawLine(QPointF(5, 13), QPointF(6, 12));
        },
        /* 34 新增用户 */ [](QPainter &p) { Person(p, QPointF(6, 9.5), kBlue); Plus(p, QPointF(12.5, 4), 2.5); },
        /* 35 锁定 */ [](QPainter &p) { Padlock(p, false); },
        /* 36 解锁 */ [](QPainter &p) { Padlock(p, true); },
        /* 37 主页 */ [](QPainter &p) {
            p.setPen(Pen(kDarkBlue, 1));
            p.setBrush(kRed);
            p.drawPolygon(QPolygonF{QPointF(8, 1.5), QPointF(15, 8), QPointF(1, 8)});
            p.setBrush(kPaper);
            p.drawRect(QRectF(3.5, 8, 9, 6.5));
            p.setBrush(kBrown);
            p.drawRect(QRectF(7, 10.5, 2.5, 4));
        },
        /* 38 帮助 */ [](QPainter &p) {
            p.setPen(Pen(kDarkBlue, 1));
            p.setBrush(kBlue);
            p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
            p.setPen(Pen(Qt::white, 1.8));
            p.setBrush(Qt::NoBrush);
            // From -60 degrees the arc turns 240 counter-clockwise to 180, so the hook is open at
            // the lower left. The stem and the dot below complete the question mark.
            p.drawArc(QRectF(5.5, 3.5, 5, 4.5), -60 * 16, 240 * 16);
            p.drawLine(QPointF(8, 8.5), QPointF(8, 9.5));
            p.drawPoint(QPointF(8, 12));
        },
        /* 39 退出 */ [](QPainter &p) {
            p.setPen(Pen(kGrey, 1.2));
            p.setBrush(kPaper);
            p.drawRect(QRectF(1.5, 1.5, 8, 13));
            // Starts inside the door frame and crosses its right edge at 9.5, so it reads as
            // leaving. It must follow the filled frame, which would otherwise hide its tail.
            Arrow(p, QPointF(6, 8), QPointF(14.5, 8), kRed);
        },
        /* 40 计算器 */ [](QPainter &p) {
            p.setPen(Pen(kGrey.darker(130), 1));
            p.setBrush(kGrey);
            p.drawRoundedRect(QRectF(2.5, 1.5, 11, 13), 1, 1);
            p.setBrush(QColor(0xc8, 0xe6, 0xc9));
            p.drawRect(QRectF(4, 3, 8, 3));
            p.setPen(Qt::NoPen);
            p.setBrush(kPaper);
            // Keys are 2.9 apart across and 2.3 down, so the last one ends at (11.8, 13.5), within
            // the case and nearly flush with the display above.
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col)
                    p.drawRect(QRectF(4 + col * 2.9, 7.3 + row * 2.3, 2, 1.6));
        },
        /* 41 电话 */ [](QPainter &p) {
            QPainterPath handset;
            handset.moveTo(3, 2);
            handset.cubicTo(1, 5, 5, 13, 13, 14);
            handset.lineTo(14.5, 11.5);
            handset.lineTo(11, 9.5);
            handset.lineTo(9.5, 11);
            handset.cubicTo(7.5, 10, 6, 8.5, 5, 6.5);
            handset.lineTo(6.5, 5);
            handset.lineTo(4.5, 1.5);
            handset.closeSubpath();
            p.setPen(Pen(kDarkBlue, 0.8));
            p.setBrush(kBlue);
            p.drawPath(handset);
        },
        /* 42 收藏 */ [](QPainter &p) {
            QPolygonF star;
            // Ten corners 36 degrees apart alternate between radius 7 and 3. The -90 puts the
            // first at the top, (8, 1.5); the second lies near (9.76, 6.07). The centre is at y
            // 8.5, not 8, because the star reaches 7 units up but only about 5.7 down.
            for (int i = 0; i < 10; ++i) {
                const qreal r = i % 2 ? 3 : 7;
                const qreal a = (i * 36 - 90) * M_PI / 180;
                star << QPointF(8 + r * std::cos(a), 8.5 + r * std::sin(a));
            }
            p.setPen(Pen(kOrange.darker(130), 1));
            p.setBrush(kYellow);
            p.drawPolygon(star);
        },
        /* 43 文件夹 */ [](QPainter &p) { Folder(p, false); },
        /* 44 打开 */ [](QPainter &p) { Folder(p, true); },
        /* 45 复制 */ [](QPainter &p) {
            p.setPen(Pen(kGrey, 1));
            p.setBrush(kPaper);
            p.drawRect(QRectF(1.5, 1.5, 8, 10));
            // The filled second sheet hides the corner of the first that lies beneath it.
            p.drawRect(QRectF(6.5, 4.5, 8, 10));
            TextLines(p, 7, 12);
        },
        /* 46 粘贴 */ [](QPainter &p) {
            p.setPen(Pen(kBrown.darker(130), 1));
            p.setBrush(kBrown);
            p.drawRoundedRect(QRectF(1.5, 2.5, 10, 12), 1, 1);
            p.setPen(Pen(kGrey, 1));
            p.setBrush(kPaper);
            p.drawRect(QRectF(6.5, 6.5, 8, 8));
            p.setBrush(kGrey);
            p.drawRect(QRectF(4, 1.5, 5, 2.5));
        },
        /* 47 撤销 */ [](QPainter &p) {
            p.setPen(Pen(kBlue, 2));
            p.setBrush(Qt::NoBrush);
            // The upper half of the ellipse ends at (14, 8.5) and (4, 8.5). The right end gets a
            // straight tail, the left end the arrow head pointing down.
            p.drawArc(QRectF(4, 4, 10, 9), 0, 180 * 16);
            p.drawLine(QPointF(14, 8.5), QPointF(14, 12));
            Arrow(p, QPointF(4, 8), QPointF(4, 11), kBlue);
        },
        /* 48 重做 */ [](QPainter &p) {
            p.setPen(Pen(kBlue, 2));
            p.setBrush(Qt::NoBrush);
            // Picture 47 mirrored about x 8: the arc from 4 to 14 becomes 2 to 12, and tail and
            // arrow change sides. Keep both in step.
            p.drawArc(QRectF(2, 4, 10, 9), 0, 180 * 16);
            p.drawLine(QPointF(2, 8.5), QPointF(2, 12));
            Arrow(p, QPointF(12, 8), QPointF(12, 11), kBlue);
        },
        /* 49 筛选 */ [](QPainter &p) {
            p.setPen(Pen(kDarkBlue, 1));
            p.setBrush(kBlue);
            p.drawPolygon(QPolygonF{QPointF(1.5, 2.5), QPointF(14.5, 2.5), QPointF(9.5, 8.5), QPointF(9.5, 14), QPointF(6.5, 12.5), QPointF(6.5, 8.5)});
        },
        /* 50 排序 */ [](QPainter &p) { Arrow(p, QPointF(5, 2), QPointF(5, 14), kBlue, 1.8); Arrow(p, QPointF(11, 14), QPointF(11, 2), kOrange, 1.8); },
        /* 51 信息 */ [](QPainter &p) {
            p.setPen(Pen(kDarkBlue, 1));
            p.setBrush(kBlue);
            p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
            p.setPen(Pen(Qt::white, 2));
            p.drawPoint(QPointF(8, 4.8));
            p.drawLine(QPointF(8, 7.5), QPointF(8, 11.5));
        },
        /* 52 网络 */ [](QPainter &p) {
            p.setPen(Pen(kTeal.darker(130), 1));
            p.setBrush(QColor(0xcf, 0xee, 0xee));
            p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
            // Without a brush the inner ellipse is only an outline, a meridian on the globe.
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(8, 8), 3, 6.5);
            p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
            // At 3.2 units from the centre the circle is about 5.66 wide to either side, so lines
            // from 2.5 to 13.5 end just inside its rim.
            p.drawLine(QPointF(2.5, 4.8), QPointF(13.5, 4.8));
            p.drawLine(QPointF(2.5, 11.2), QPointF(13.5, 11.2));
        },
        /* 53 收款 */ [](QPainter &p) {
            p.setPen(Pen(kGreen.darker(140), 1));
            p.setBrush(kGreen);
            p.drawRect(QRectF(0.5, 3.5, 15, 9));
            p.setBrush(kGreen.lighter(150));
            p.drawEllipse(QPointF(8, 8), 2.6, 2.6);
        },
        /* 54 趋势 */ [](QPainter &p) {
            p.setPen(Pen(kGrey, 1));
            p.drawPolyline(QPolygonF{QPointF(1.5, 1.5), QPointF(1.5, 14.5), QPointF(14.5, 14.5)});
            p.setPen(Pen(kRed, 1.8));
            p.drawPolyline(QPolygonF{QPointF(3, 12), QPointF(6, 8), QPointF(9, 10), QPointF(14, 3)});
        },
        /* 55 时钟 */ [](QPainter &p) { Clock(p, QPointF(8, 8), 6.5); },
        /* 56 提醒 */ [](QPainter &p) {
            QPainterPath bell;
            bell.moveTo(2.5, 12);
            // The two curves mirror each other about x 8, control points included; a change to one
            // needs its counterpart in the other.
            bell.cubicTo(4.5, 10, 3.5, 3, 8, 3);
            bell.cubicTo(12.5, 3, 11.5, 10, 13.5, 12);
            bell.closeSubpath();
            p.setPen(Pen(kOrange.darker(140), 1));
            p.setBrush(kYellow);
            p.drawPath(bell);
            p.drawEllipse(QPointF(8, 13.5), 1.5, 1.5);
            p.drawLine(QPointF(8, 1.5), QPointF(8, 3));
        },
        /* 57 添加 */ [](QPainter &p) {
            p.setPen(Pen(kGreen.darker(140), 1));
            p.setBrush(kGreen);
            p.drawEllipse(QPointF(8, 8), 7, 7);
            Plus(p, QPointF(8, 8), 4, Qt::white, 2.4);
        },
    };
}

QImage Strip(const QList<Draw> &pictures)
{
    // 58 pictures of 16 pixels make a strip 928 wide and 16 high.
    QImage strip(kSize * int(pictures.size()), kSize, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it must be cleared before anything is blended onto
    // it.
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < pictures.size(); ++i) {
        painter.save();
        // Picture 57, for example, starts at x 912. The clip is set after the move, so it is in
        // the picture's own coordinates and keeps strokes from running into the neighbours. save
        // and restore undo both, along with pen and brush.
        painter.translate(i * kSize, 0);
        painter.setClipRect(0, 0, kSize, kSize);
        pictures.at(i)(painter);
        painter.restore();
    }
    return strip;
}

// The program icon: a shopping bag with an upward sales line on a rounded blue tile, drawn on a
// 64-unit grid and scaled, so it stays crisp at the size the desktop's icon theme asks for.
QImage AppIcon(int size)
{
    QImage icon(size, size, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    // The divisor must stay a floating-point number: 16 / 64 in integers would be 0. Size 16 gives
    // a factor of 0.25 and 256 gives 4, and pen widths scale with it, so the 4-unit sales line is
    // one pixel wide at 16.
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    // Bag body and handle.
    QPainterPath bag;
    bag.moveTo(17, 22);
    bag.lineTo(47, 22);
    bag.lineTo(51, 54);
    bag.lineTo(13, 54);
    bag.closeSubpath();
    p.setBrush(kPaper);
    p.setPen(Pen(kPaper, 2));
    p.drawPath(bag);
    p.setBrush(Qt::NoBrush);
    p.setPen(Pen(kPaper, 2.5));
    // The ellipse is centred on y 22, the bag's upper edge, so the half arc ends exactly on it at
    // x 24 and 40.
    p.drawArc(QRectF(24, 12, 16, 20), 0, 180 * 16);
    p.setPen(Pen(kDarkBlue, 2));
    p.drawEllipse(QPointF(25, 28), 1.5, 1.5);
    p.drawEllipse(QPointF(39, 28), 1.5, 1.5);
    // Rising line with an arrow head.
    p.setPen(Pen(kGreen, 4));
    // The brush is still off from the handle above. With one set, drawPath would fill the area
    // between the line and its closing edge.
    QPainterPath line;
    line.moveTo(19, 47);
    line.lineTo(27, 39);
    line.lineTo(33, 43);
    line.lineTo(44, 31);
    p.drawPath(line);
    p.setBrush(kGreen);
    p.setPen(Qt::NoPen);
    // Painted after the line so that it covers the line's round end at (44, 31).
    QPainterPath head;
    head.moveTo(46, 28);
    head.lineTo(46.5, 37);
    head.lineTo(38, 30);
    head.closeSubpath();
    p.drawPath(head);
    return icon;
}

} // namespace

int main(int argc, char **argv)
{
    // Created before argc is checked, because Qt removes the options it recognises, such as
    // -platform with its value, from argc and argv.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    const QList<Draw> pictures = Pictures();
    // Checked before any file is touched, so a miscounted list leaves the existing pictures as
    // they are. Exit code 1 stands for this and for failed writes, 2 for wrong usage.
    if (pictures.size() != kCount) {
        std::fprintf(stderr, "expected %d pictures, have %d\n", kCount, int(pictures.size()));
        return 1;
    }
    const QDir resources(QString::fromLocal8Bit(argv[1]));
    // Creates missing parent folders too. The result is not looked at, since a folder that could
    // not be made shows up as a failed save.
    resources.mkpath(QStringLiteral("Images"));
    // Drawn once and written twice. The saves below name the format because the extension .dat
    // would not tell Qt which one to use.
    const QImage strip = Strip(pictures);
    // The shared image list ilMain holds the same pictures, so modules can use the menu's icons.
    if (!strip.save(resources.filePath(QStringLiteral("Images/ToolBar.png")), "PNG")
        || !strip.save(resources.filePath(QStringLiteral("ImgRes.dat")), "PNG")) {
        std::fprintf(stderr, "cannot write the pictures into %s\n", argv[1]);
        return 1;
    }
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        // One arg call replaces both %1, giving icons/hicolor/16x16/apps for 16.
        const QString folder = QStringLiteral("icons/hicolor/%1x%1/apps").arg(size);
        resources.mkpath(folder);
        // The icon is drawn anew for every size instead of being resized. The first failure ends
        // the program, and files written before it stay in place.
        if (!AppIcon(size).save(resources.filePath(folder + QStringLiteral("/varnholt-ol.png")), "PNG")) {
            std::fprintf(stderr, "cannot write the program icon into %s\n", argv[1]);
            return 1;
        }
    }
    return 0;
}
