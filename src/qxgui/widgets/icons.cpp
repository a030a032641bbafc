// Vector icon shapes and the icon engine that paints them in the palette's colours.
#include "qxgui/widgets/icons.h"

#include <QApplication>
#include <QIconEngine>
#include <QMap>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

namespace qxgui {
namespace {

// Shapes on a 16 x 16 grid; "C" stands for the drawing colour, "B" for the background colour.
const QMap<QString, QString>& shapes() {
  // Each value is the inside of an SVG element, without the outer tag. A colour mark must be the
  // whole quoted attribute value, because svg_for replaces the letter together with its quotes.
  // Stroked outlines that enclose an area set fill to none, since SVG would otherwise fill them
  // black. The map is built once, on first use.
  static const QMap<QString, QString> map = {
      {"plus", R"(<path d="M6.75 2h2.5v4.75H14v2.5H9.25V14h-2.5V9.25H2v-2.5h4.75z" fill="C"/>)"},
      {"minus", R"(<rect x="2" y="6.75" width="12" height="2.5" fill="C"/>)"},
      {"plus-square", R"(<rect x="1" y="1" width="14" height="14" rx="2.5" fill="C"/>)"
                      R"(<path d="M7 4h2v3h3v2H9v3H7V9H4V7h3z" fill="B"/>)"},
      {"minus-square", R"(<rect x="1" y="1" width="14" height="14" rx="2.5" fill="C"/>)"
                       R"(<rect x="4" y="7" width="8" height="2" fill="B"/>)"},
      {"angle-double-right",
       R"(<path d="M2.5 3l5 5-5 5M8.5 3l5 5-5 5" fill="none" stroke="C" stroke-width="2" )"
       R"(stroke-linecap="round" stroke-linejoin="round"/>)"},
      {"angle-double-left",
       R"(<path d="M13.5 3l-5 5 5 5M7.5 3l-5 5 5 5" fill="none" stroke="C" stroke-width="2" )"
       R"(stroke-linecap="round" stroke-linejoin="round"/>)"},
      {"caret-left", R"(<path d="M10.5 2.5v11L4 8z" fill="C"/>)"},
      {"caret-right", R"(<path d="M5.5 2.5v11L12 8z" fill="C"/>)"},
      {"caret-up", R"(<path d="M2.5 10.5h11L8 4z" fill="C"/>)"},
      {"caret-down", R"(<path d="M2.5 5.5h11L8 12z" fill="C"/>)"},
      {"chevron-right",
       R"(<path d="M5 2l6 6-6 6" fill="none" stroke="C" stroke-width="2.4" stroke-linecap="round" )"
       R"(stroke-linejoin="round"/>)"},
      {"chevron-left",
       R"(<path d="M11 2L5 8l6 6" fill="none" stroke="C" stroke-width="2.4" stroke-linecap="round" )"
       R"(stroke-linejoin="round"/>)"},
      {"chevron-down",
       R"(<path d="M2 5l6 6 6-6" fill="none" stroke="C" stroke-width="2.4" stroke-linecap="round" )"
       R"(stroke-linejoin="round"/>)"},
      {"chevron-up",
       R"(<path d="M2 11l6-6 6 6" fill="none" stroke="C" stroke-width="2.4" stroke-linecap="round" )"
       R"(stroke-linejoin="round"/>)"},
      {"arrow-left", R"(<path d="M14 8H3M7.5 3.5L3 8l4.5 4.5" fill="none" stroke="C" stroke-width="2.2" )"
                     R"(stroke-linecap="round" stroke-linejoin="round"/>)"},
      {"arrow-right", R"(<path d="M2 8h11M8.5 3.5L13 8l-4.5 4.5" fill="none" stroke="C" stroke-width="2.2" )"
                      R"(stroke-linecap="round" stroke-linejoin="round"/>)"},
      {"arrow-up", R"(<path d="M8 14V3M3.5 7.5L8 3l4.5 4.5" fill="none" stroke="C" stroke-width="2.2" )"
                   R"(stroke-linecap="round" stroke-linejoin="round"/>)"},
      {"arrow-down", R"(<path d="M8 2v11M3.5 8.5L8 13l4.5-4.5" fill="none" stroke="C" stroke-width="2.2" )"
                     R"(stroke-linecap="round" stroke-linejoin="round"/>)"},
      {"times", R"(<path d="M3.5 3.5l9 9M12.5 3.5l-9 9" fill="none" stroke="C" stroke-width="2.4" )"
                R"(stroke-linecap="round"/>)"},
      {"check",
       R"(<path d="M2.5 8.5l3.5 3.5 7.5-8" fill="none" stroke="C" stroke-width="2.4" stroke-linecap="round" )"
       R"(stroke-linejoin="round"/>)"},
      {"search", R"(<circle cx="6.5" cy="6.5" r="4.3" fill="none" stroke="C" stroke-width="2"/>)"
                 R"(<path d="M9.8 9.8l4 4" stroke="C" stroke-width="2.4" stroke-linecap="round"/>)"},
      {"folder-open",
       R"(<path d="M1 3.5h5l1.5 1.5H13v2H4.2L1 13z" fill="C"/><path d="M4.8 8H15l-3 6H1.8z" fill="C"/>)"},
      {"file",
       R"(<path d="M3 1h6.5L13 4.5V15H3z" fill="none" stroke="C" stroke-width="1.6" stroke-linejoin="round"/>)"
       R"(<path d="M9.5 1v3.5H13" fill="none" stroke="C" stroke-width="1.4"/>)"},
      {"save",
       R"(<path d="M1.5 1.5h10l3 3v10h-13z" fill="C"/><rect x="4" y="2.5" width="6" height="3.5" fill="B"/>)"
       R"(<circle cx="8" cy="10.5" r="2" fill="B"/>)"},
      {"trash", R"(<path d="M2 3.5h12M6 3.5V2h4v1.5" fill="none" stroke="C" stroke-width="1.6"/>)"
                R"(<path d="M3.5 5h9l-.8 10H4.3z" fill="C"/>)"},
      {"sync",
       R"(<path d="M13 6.5A5.2 5.2 0 0 0 3.6 5M3 9.5a5.2 5.2 0 0 0 9.4 1.5" fill="none" stroke="C" )"
       R"(stroke-width="2" stroke-linecap="round"/><path d="M2.5 1.8v4h4zM13.5 14.2v-4h-4z" fill="C"/>)"},
      {"play", R"(<path d="M4 2v12l10-6z" fill="C"/>)"},
      {"stop", R"(<rect x="3" y="3" width="10" height="10" rx="1" fill="C"/>)"},
      {"home", R"(<path d="M8 1.5L1 8h2v6.5h4v-4h2v4h4V8h2z" fill="C"/>)"},
      {"cog",
       R"(<circle cx="8" cy="8" r="4.5" fill="none" stroke="C" stroke-width="3" stroke-dasharray="2.4 1.13"/>)"
       R"(<circle cx="8" cy="8" r="3.2" fill="none" stroke="C" stroke-width="1.6"/>)"},
      {"undo",
       R"(<path d="M4 6h6a3.5 3.5 0 0 1 0 7H6" fill="none" stroke="C" stroke-width="2" stroke-linecap="round"/>)"
       R"(<path d="M5.5 2.5L1.5 6l4 3.5z" fill="C"/>)"},
      {"redo",
       R"(<path d="M12 6H6a3.5 3.5 0 0 0 0 7h4" fill="none" stroke="C" stroke-width="2" stroke-linecap="round"/>)"
       R"(<path d="M10.5 2.5l4 3.5-4 3.5z" fill="C"/>)"},
      {"list", R"(<path d="M5 3.5h9M5 8h9M5 12.5h9" stroke="C" stroke-width="2"/>)"
               R"(<circle cx="2.2" cy="3.5" r="1.2" fill="C"/><circle cx="2.2" cy="8" r="1.2" fill="C"/>)"
               R"(<circle cx="2.2" cy="12.5" r="1.2" fill="C"/>)"},
      {"info-circle",
       R"(<circle cx="8" cy="8" r="7" fill="C"/><rect x="7" y="7" width="2" height="5" fill="B"/>)"
       R"(<circle cx="8" cy="4.6" r="1.2" fill="B"/>)"},
  };
  return map;
}

// Other names of the same shapes, as the icon sets call them.
const QMap<QString, QString>& aliases() {
  // Each target must be a key of shapes(): the lookup takes a single step, so an alias that points
  // to another alias would find no drawing. An alias spelled like an existing shape would hide
  // that shape.
  static const QMap<QString, QString> map = {
      {"left", "arrow-left"},
      {"right", "arrow-right"},
      {"chevron-double-right", "angle-double-right"},
      {"chevron-double-left", "angle-double-left"},
      {"remove", "times"},
      {"close", "times"},
      {"ok", "check"},
      {"refresh", "sync"},
      {"trash-alt", "trash"},
      {"folder", "folder-open"},
      {"file-alt", "file"},
      {"info", "info-circle"},
      {"cogs", "cog"},
      {"plus-circle", "plus"},
      {"minus-circle", "minus"},
      {"menu-left", "caret-left"},
      {"menu-right", "caret-right"},
      {"triangle-left", "caret-left"},
      {"triangle-right", "caret-right"},
  };
  return map;
}

// Reduces a name to its shape: "fa5s.plus" gives "plus", and "mdi.close" gives "close", which the
// aliases turn into "times". A name without a dot is taken whole.
QString shape_of(const QString& name) {
  const int dot = name.lastIndexOf('.');
  QString shape = dot >= 0 ? name.mid(dot + 1) : name;
  // The second argument is the fallback, so a name that is no alias passes through unchanged.
  // Unknown names do too, which is why callers still have to look in shapes().
  return aliases().value(shape, shape);
}

QByteArray svg_for(const QString& body, const QColor& colour, const QColor& background) {
  QString content = body;
  // Matching the quotes as well protects path data, where a bare capital C would be a curve
  // command. For black, the quoted mark becomes "#000000"; name() leaves out any transparency of
  // the colour.
  content.replace("\"C\"", "\"" + colour.name() + "\"");
  content.replace("\"B\"", "\"" + background.name() + "\"");
  // The 16 x 16 view box lets the renderer scale the shape to whatever rectangle it is given.
  return QString(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">%1</svg>)")
      .arg(content)
      .toUtf8();
}

// Keeps only the uncoloured shape and builds the SVG anew at each paint. Icons therefore follow a
// changed palette when they are next drawn and stay sharp at different sizes.
class ShapeIconEngine : public QIconEngine {
 public:
  explicit ShapeIconEngine(QString body) : body_(std::move(body)) {}

  // Normal and Active modes share the button text colour, while Disabled and Selected replace it.
  // The on/off state is ignored, so a checked button shows the same drawing as an unchecked one.
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    const QPalette palette = QApplication::palette();
    QColor colour = palette.color(QPalette::Active, QPalette::ButtonText);
    if (mode == QIcon::Disabled) colour = palette.color(QPalette::Disabled, QPalette::ButtonText);
    if (mode == QIcon::Selected) colour = palette.color(QPalette::Active, QPalette::HighlightedText);
    // Some palettes give disabled text the same colour as active text. If both are black, for
    // example, the icon would look enabled, so a fixed mid grey is used instead.
    if (mode == QIcon::Disabled && colour == palette.color(QPalette::Active, QPalette::ButtonText)) {
      colour = QColor(150, 150, 150);
    }
    // Inner marks, such as the plus in "plus-square", are painted in the palette's base colour.
    // They are not holes, so on a surface of another colour they stand out from it.
    const QColor background = palette.color(QPalette::Active, QPalette::Base);
    QSvgRenderer renderer(svg_for(body_, colour, background));
    // Fits the largest centred square, so the shape is never stretched. A 32 x 16 rectangle at the
    // origin gives side 16 at x = 8, y = 0; dividing by 2.0 keeps the half pixel when the
    // difference is odd.
    const int side = std::min(rect.width(), rect.height());
    const QRectF square(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0, side,
                        side);
    renderer.render(painter, square);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pixmap(size);
    // A new pixmap has undefined content, so it must be cleared before a shape that leaves parts
    // of it uncovered is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
  }

  // QIcon calls this when a shared icon has to get its own engine; the caller owns the result.
  QIconEngine* clone() const override { return new ShapeIconEngine(body_); }

 private:
  QString body_;
};

}  // namespace

QIcon icon(const QString& name) {
  const QString shape = shape_of(name);
  // Without this check an unknown name would yield an icon that is not null but draws nothing, and
  // callers could not detect it with isNull().
  if (!shapes().contains(shape)) return {};
  // QIcon takes ownership of the engine.
  return QIcon(new ShapeIconEngine(shapes().value(shape)));
}

// Uses the same name reduction as icon(), so both agree on prefixes and aliases.
bool has_icon(const QString& name) { return shapes().contains(shape_of(name)); }

// QMap keeps its keys in ascending order, which gives the sorted list; aliases are not included.
QStringList icon_shapes() { return shapes().keys(); }

}  // namespace qxgui
