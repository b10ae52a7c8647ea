// Draws the program's icons into PNG files (16 and 32 pixels, and the application icon in the
// sizes a desktop asks for). Run it again after changing a drawing:
//
//   g++ -std=c++17 -fPIC draw_icons.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw_icons
//   QT_QPA_PLATFORM=offscreen /tmp/draw_icons resources/icons
//
// Every drawing works on a 16 x 16 grid and is scaled, so both sizes come from one description.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <map>

namespace {

// The palette every drawing paints with; a colour changed here changes each icon that uses that
// constant, and the application icon's copy in kelbridge.svg is kept by hand, not from these.
const QColor kInk("#23364f");
const QColor kBlue("#3b7dd8");
const QColor kLightBlue("#cfe0f7");
const QColor kGreen("#2e9d4a");
const QColor kRed("#d23c3c");
const QColor kGrey("#8793a3");
const QColor kPaper("#fbfbfd");
const QColor kFolder("#e8b64a");
const QColor kFolderDark("#b9862a");

// Width is in grid units, so it scales with the painter: width 1.0 is 1 px at 16 px and 2 px at 32
// px. Round joins and caps keep short strokes and polyline corners from ending square.
QPen Ink(qreal w = 1.0, QColor c = kInk) {
    QPen p(c, w);
    p.setJoinStyle(Qt::RoundJoin);
    p.setCapStyle(Qt::RoundCap);
    return p;
}

// A remote I/O module seen from the front: housing, a label strip and two rows of terminals.
void Module(QPainter& p, QRectF r, QColor body = kBlue) {
    p.setPen(Ink());
    p.setBrush(body);
    p.drawRoundedRect(r, 1.2, 1.2);
    p.setPen(Qt::NoPen);
    p.setBrush(kLightBlue);
    // The label strip fills the band from 38 % to 62 % of the housing's height, inset 1.5 units on
    // each side; for an 11-unit-high module that is from 4.18 to 6.82 units below its top.
    p.drawRect(QRectF(r.left() + 1.5, r.top() + r.height() * 0.38, r.width() - 3, r.height() * 0.24));
    p.setBrush(kInk);
    // Wider housings get four terminals per row, narrower ones three: tree-station's 13-unit
    // module gets 4 and add-station's 9-unit one gets 3. n is never 1, so the division by n - 1
    // below stays defined.
    const int n = r.width() > 9 ? 4 : 3;
    for (int i = 0; i < n; ++i) {
        // Terminal centres are spread evenly between 1.8 units from each side, and 0.6 is taken
        // off to centre the 1.2-unit square. For width 13 and n = 4 the step is (13 - 3.6) / 3 ≈
        // 3.13, so the first square starts 1.2 units in and the last ends 1.8 units before the
        // right edge.
        const qreal x = r.left() + 1.8 + i * (r.width() - 3.6) / (n - 1) - 0.6;
        p.drawRect(QRectF(x, r.top() + 1.2, 1.2, 1.2));
        p.drawRect(QRectF(x, r.bottom() - 2.4, 1.2, 1.2));
    }
}

void Arrow(QPainter& p, QPointF from, QPointF to, QColor c) {
    p.setPen(Ink(2.0, c));
    p.drawLine(from, to);
    // The head is built from a line running from the tip back towards the start; setAngle keeps
    // its first point on the tip, so the two 3.2-unit legs at 40 degrees either side of it fan
    // back from the tip.
    QLineF l(to, from);
    QLineF a = l;
    a.setLength(3.2);
    a.setAngle(l.angle() + 40);
    QLineF b = l;
    b.setLength(3.2);
    b.setAngle(l.angle() - 40);
    p.drawLine(a);
    p.drawLine(b);
}

// A sheet whose top-right corner is cut off 3 units each way; the two lines drawn after the
// outline form the fold over that cut.
void Page(QPainter& p, QRectF r) {
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - 3, r.top());
    path.lineTo(r.right(), r.top() + 3);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    p.setPen(Ink());
    p.setBrush(kPaper);
    p.drawPath(path);
    p.drawLine(QPointF(r.right() - 3, r.top()), QPointF(r.right() - 3, r.top() + 3));
    p.drawLine(QPointF(r.right() - 3, r.top() + 3), QPointF(r.right(), r.top() + 3));
}

// A filled disc of radius 3.3 with a white cross whose arms reach 1.7 units from the centre, laid
// over a corner of another drawing.
void Plus(QPainter& p, QPointF c, QColor color = kGreen) {
    p.setPen(Ink(1.0, kInk));
    p.setBrush(color);
    p.drawEllipse(c, 3.3, 3.3);
    p.setPen(Ink(1.3, Qt::white));
    p.drawLine(QPointF(c.x() - 1.7, c.y()), QPointF(c.x() + 1.7, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - 1.7), QPointF(c.x(), c.y() + 1.7));
}

using Drawing = std::function<void(QPainter&)>;

// Each key is the stem of the file name main writes, and the map hands the drawings to main in key
// order. The key "kelbridge" gets the application icon's sizes instead of the 16 and 32 pixel
// pair.
std::map<QString, Drawing> Drawings() {
    std::map<QString, Drawing> d;
    d["new"] = [](QPainter& p) {
        Page(p, QRectF(2.5, 1.5, 9, 12));
        Plus(p, QPointF(11.5, 11.5));
    };
    d["open"] = [](QPainter& p) {
        p.setPen(Ink(1.0, kFolderDark));
        p.setBrush(kFolderDark);
        QPainterPath back;
        back.moveTo(1.5, 3.5);
        back.lineTo(6, 3.5);
        back.lineTo(7.5, 5);
        back.lineTo(13.5, 5);
        back.lineTo(13.5, 13.5);
        back.lineTo(1.5, 13.5);
        back.closeSubpath();
        p.drawPath(back);
        QPainterPath front;
        front.moveTo(3.5, 7.5);
        front.lineTo(15, 7.5);
        front.lineTo(13.5, 13.5);
        front.lineTo(1.5, 13.5);
        front.closeSubpath();
        p.setBrush(kFolder);
        p.drawPath(front);
    };
    d["save"] = [](QPainter& p) {
        p.setPen(Ink());
        p.setBrush(kBlue);
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.2, 1.2);
        p.setBrush(kPaper);
        p.drawRect(QRectF(4, 1.5, 8, 5));
        p.setBrush(kLightBlue);
        p.drawRect(QRectF(3.5, 9, 9, 5.5));
        p.setPen(Ink(1.0, kBlue));
        p.drawLine(QPointF(9.5, 2.8), QPointF(9.5, 5));
    };
    d["add-station"] = [](QPainter& p) {
        Module(p, QRectF(1.5, 2.5, 9, 11));
        Plus(p, QPointF(11.8, 11.5));
    };
    d["download"] = [](QPainter& p) {
        Module(p, QRectF(4.5, 6.5, 10, 8));
        Arrow(p, QPointF(4, 1), QPointF(4, 9.5), kGreen);
    };
    d["upload"] = [](QPainter& p) {
        Module(p, QRectF(4.5, 6.5, 10, 8));
        Arrow(p, QPointF(4, 10), QPointF(4, 1.5), kBlue.darker(130));
    };
    d["monitor-start"] = [](QPainter& p) {
        p.setPen(Ink());
        p.setBrush(kPaper);
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 10), 1, 1);
        p.setPen(Ink(1.3, kBlue));
        QPolygonF wave({{3, 9}, {5, 6}, {7, 9.5}, {9, 5}, {10.5, 7.5}, {13, 6}});
        p.drawPolyline(wave);
        p.setPen(Ink());
        p.setBrush(kGreen);
        QPolygonF play({{9.5, 9.5}, {15.5, 12.5}, {9.5, 15.5}});
        p.drawPolygon(play);
    };
    d["monitor-stop"] = [](QPainter& p) {
        p.setPen(Ink());
        p.setBrush(kPaper);
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 10), 1, 1);
        p.setPen(Ink(1.3, kGrey));
        QPolygonF wave({{3, 9}, {5, 6}, {7, 9.5}, {9, 5}, {10.5, 7.5}, {13, 6}});
        p.drawPolyline(wave);
        p.setPen(Ink());
        p.setBrush(kRed);
        p.drawRect(QRectF(9.5, 9.5, 5.5, 5.5));
    };
    d["station-pane"] = [](QPainter& p) {
        p.setPen(Ink());
        p.setBrush(kPaper);
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(kLightBlue);
        p.drawRect(QRectF(1.5, 1.5, 5, 13));
        p.setPen(Ink(1.0, kBlue));
        for (qreal y : {4.0, 7.0, 10.0})
            p.drawLine(QPointF(3, y), QPointF(5, y));
    };
    d["output-pane"] = [](QPainter& p) {
        p.setPen(Ink());
        p.setBrush(kPaper);
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(kLightBlue);
        p.drawRect(QRectF(1.5, 9.5, 13, 5));
        p.setPen(Ink(1.0, kBlue));
        p.drawLine(QPointF(3, 11.5), QPointF(9, 11.5));
        p.drawLine(QPointF(3, 13), QPointF(7, 13));
    };
    d["lock"] = [](QPainter& p) {
        p.setPen(Ink(1.6, kGrey.darker(130)));
        p.setBrush(Qt::NoBrush);
        // Arc angles are in sixteenths of a degree, so 0 to 180 * 16 draws the upper half of the
        // ellipse: the shackle. Its ellipse's centre is at y 6, where the two straight legs below
        // start and run down to the body's top at 7.5.
        p.drawArc(QRectF(4.5, 1.5, 7, 9), 0, 180 * 16);
        p.drawLine(QPointF(4.5, 6), QPointF(4.5, 7.5));
        p.drawLine(QPointF(11.5, 6), QPointF(11.5, 7.5));
        p.setPen(Ink());
        p.setBrush(kFolder);
        p.drawRoundedRect(QRectF(2.5, 7.5, 11, 7), 1, 1);
        p.setBrush(kInk);
        p.drawEllipse(QPointF(8, 10.6), 1.1, 1.1);
        p.drawRect(QRectF(7.5, 11, 1, 2));
    };
    d["about"] = [](QPainter& p) {
        p.setPen(Ink());
        p.setBrush(kBlue);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 4.8), 1.2, 1.2);
        p.drawRoundedRect(QRectF(7, 6.8, 2, 5.8), 0.6, 0.6);
    };
    // The station tree's image strip: station, its configuration item, its monitor item, a
    // station being monitored.
    d["tree-station"] = [](QPainter& p) { Module(p, QRectF(1.5, 2.5, 13, 11)); };
    d["tree-config"] = [](QPainter& p) {
        p.setPen(Ink());
        p.setBrush(kPaper);
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1, 1);
        p.setPen(Ink(1.0, kGrey));
        for (qreal x : {5.0, 8.0, 11.0})
            p.drawLine(QPointF(x, 3.5), QPointF(x, 12.5));
        p.setPen(Ink());
        p.setBrush(kBlue);
        p.drawRect(QRectF(3.5, 8.5, 3, 2));
        p.drawRect(QRectF(6.5, 4.5, 3, 2));
        p.drawRect(QRectF(9.5, 9.5, 3, 2));
    };
    d["tree-monitor"] = [](QPainter& p) {
        p.setPen(Ink());
        p.setBrush(kPaper);
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 1, 1);
        p.setPen(Ink(1.3, kBlue));
        QPolygonF wave({{3, 10}, {5.5, 6}, {8, 10}, {10.5, 5}, {13, 8}});
        p.drawPolyline(wave);
    };
    d["tree-monitoring"] = [](QPainter& p) {
        Module(p, QRectF(1.5, 2.5, 13, 11), kGreen);
        p.setPen(Ink(1.0, Qt::white));
        p.setBrush(QColor("#7df09a"));
        p.drawEllipse(QPointF(12.2, 4.6), 1.3, 1.3);
    };
    // The application: a module with a live signal on its label strip. kelbridge.svg is the same
    // drawing written by hand for the scalable icon; a change here belongs there too.
    d["kelbridge"] = [](QPainter& p) {
        // A thinner outline than the other icons, since this drawing is scaled up to 256 px where
        // a 1-unit pen would be 16 px wide.
        p.setPen(Ink(0.8));
        p.setBrush(kBlue);
        p.drawRoundedRect(QRectF(1, 1.5, 14, 13), 1.6, 1.6);
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        // Five terminals per row, 2.6 units apart: the squares start at x 2.4 and the last ends at
        // 14.2, inside the housing's 1 to 15.
        for (int i = 0; i < 5; ++i) {
            p.drawRect(QRectF(2.4 + i * 2.6, 2.6, 1.4, 1.4));
            p.drawRect(QRectF(2.4 + i * 2.6, 12.0, 1.4, 1.4));
        }
        p.setBrush(kPaper);
        p.drawRoundedRect(QRectF(2.2, 5.2, 11.6, 5.6), 0.8, 0.8);
        p.setPen(Ink(1.1, kGreen));
        QPolygonF wave({{3.2, 8.6}, {5.2, 8.6}, {6.4, 6.2}, {8, 9.8}, {9.4, 7.2}, {10.4, 8}, {12.8, 8}});
        p.drawPolyline(wave);
    };
    return d;
}

// Each call draws one drawing at one size: the image starts fully transparent so unpainted areas
// stay clear, and the painter is scaled by size / 16 so the 16-unit grid fills the image; at 48 px
// one unit is 3 px. The painter is ended before the image is returned, which finishes all painting
// on it.
QImage Render(const Drawing& draw, int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    draw(p);
    p.end();
    return img;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // The output directory is the first argument, the current directory without one.
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("."));
    for (const auto& [name, draw] : Drawings()) {
        if (name == "kelbridge") {
            // The application icon is written in seven sizes as kelbridge-<size>.png, each
            // rendered from the grid rather than scaled from another size.
            for (int size : {16, 24, 32, 48, 64, 128, 256})
                Render(draw, size).save(out.filePath(QString("kelbridge-%1.png").arg(size)));
        } else {
            // Every other drawing gets a 16 px file and a 32 px one with the @2x suffix, the name
            // Qt looks for on a display with a device pixel ratio of 2.
            Render(draw, 16).save(out.filePath(name + ".png"));
            Render(draw, 32).save(out.filePath(name + "@2x.png"));
        }
    }
    return 0;
}
