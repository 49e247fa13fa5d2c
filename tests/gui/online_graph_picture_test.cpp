// The online graph drawn through the Qt canvas as the window shows it: curves on their pixels in
// their colours, the texts of every language inside the window and clear of each other.
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "korva/gui/qt_canvas.h"
#include "korva/online/online_window.h"
#include "korva/presentation/graph_render.h"
#include "korva/text.h"

using namespace korva;
using korva::gui::QtCanvas;

namespace {

online::OnlineDisplaySetup pictureSetup(bool variable) {
  online::OnlineDisplaySetup s;
  s.channels = 4;
  const char16_t* names[] = {u"P1", u"T2", u"dP3", u"V4"};
  for (std::size_t c = 0; c < 4; ++c) {
    s.designation[c] = names[c];
    s.unit[c] = u"bar";
    s.displayFrom[c] = c == 0 ? -50 : 0;
    s.displayTo[c] = c == 0 ? 150 : 200;
  }
  s.variableMode = variable;
  s.xAxisChannel = variable ? 3 : -1;
  s.intervalMs = 100;
  s.grid = s.zeroLine = s.showValues = true;
  s.scale = variable;
  s.fileName = u"ONL00017";
  return s;
}

QImage render(online::OnlineGraph& graph, int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QtCanvas canvas(painter, {w, h}, false);
  graph.place({0, 0, w, h});
  graph.draw(canvas);
  return image;
}

QRgb rgb(Color c) { return qRgb(c.r, c.g, c.b); }

}  // namespace

TEST(OnlineGraphPicture, CurvesLieOnTheirPixelsInTheirColours) {
  MemoryDebugLog log;
  lang::Language language;
  language.switchTo(lang::English, nullptr, log);
  online::OnlineGraph graph(pictureSetup(false), language, {});
  graph.place({0, 0, 1004, 706});
  // Channel 0 stands at 50 for 300 rows, then at 100: two flat stretches and a step.
  for (int r = 0; r < 600; ++r) {
    const float row[] = {r < 300 ? 50.0f : 100.0f, float(r % 200), 20.0f, 170.0f};
    graph.storeRow(row);
  }
  const QImage image = render(graph, 1004, 706);
  const Rect p = graph.layout().plot;
  const float ppr = graph.layout().pixelsPerRow();
  const int y50 = p.bottom - int(100 * graph.factor(0)), y100 = p.bottom - int(150 * graph.factor(0));
  for (int r : {5, 150, 290}) EXPECT_EQ(image.pixel(p.left + int(r * ppr), y50), rgb(presentation::CurveColours[1])) << r;
  for (int r : {310, 450, 590}) EXPECT_EQ(image.pixel(p.left + int(r * ppr), y100), rgb(presentation::CurveColours[1])) << r;
  // Channel 2 at 20 of 200 in colour 3; nothing of the curves right of the last row.
  const int y20 = p.bottom - int(20 * graph.factor(2));
  EXPECT_EQ(image.pixel(p.left + int(400 * ppr), y20), rgb(presentation::CurveColours[3]));
  EXPECT_EQ(image.pixel(p.left + int(700 * ppr), y20), qRgb(255, 255, 255));
  // The zero line of channel 0 (-50 .. 150) a quarter up the plot, black where no curve crosses.
  const int y0 = p.bottom + int(std::trunc(double(p.height()) / 200 * -50));
  EXPECT_EQ(image.pixel(p.left + int(850 * ppr), y0), qRgb(0, 0, 0));
}

TEST(OnlineGraphPicture, TextsOfEveryLanguageStayInsideAndApart) {
  MemoryDebugLog log;
  for (int code : {lang::German, lang::English, lang::French, lang::Italian, lang::Russian}) {
    lang::Language language;
    language.switchTo(code, nullptr, log);
    for (bool variable : {false, true}) {
      online::OnlineGraph graph(pictureSetup(variable), language, {});
      graph.place({0, 0, 1004, 706});
      for (int r = 0; r < 200; ++r) {
        const float row[] = {-12.5f + r, 99.25f, 180.0f - r / 2.0f, float(r)};
        graph.storeRow(row);
      }
      const QImage image = render(graph, 1004, 706);
      QImage probe(10, 10, QImage::Format_RGB32);
      QPainter painter(&probe);
      QtCanvas canvas(painter, {10, 10}, false);
      canvas.setFont(presentation::graphFont(16));
      // The file name ends before the scanning rate begins; the rate ends inside the window.
      const int fileEnd = 5 + canvas.textExtent(language.text(lang::Block::FileLabels, 0)).cx + 5 +
                          canvas.textExtent(u"ONL00017.MWF").cx;
      if (!variable) {
        EXPECT_LT(fileEnd, 300) << code;
        const std::u16string rate = format(u"%s%1.3f [sec]", language.text(lang::Block::FileLabels, 12), 0.1);
        EXPECT_LT(300 + canvas.textExtent(rate).cx, 1004) << code;
      }
      // Every value of the value band fits its box (100 pixels a column here).
      EXPECT_LE(canvas.textExtent(u"-1234.567").cx, 100 - 10) << code;
      if (const char* dir = std::getenv("KORVAMON_PICTURE_DIR")) {
        const std::string name = std::string(dir) + "/online_" + std::to_string(code) + (variable ? "_xy" : "_t") + ".png";
        image.save(QString::fromStdString(name));
      }
    }
  }
}
