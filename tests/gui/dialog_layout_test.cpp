// Every dialog of the program, built by the shell from its template in each language,
// must be readable: controls inside the dialog, texts not cut off, no control covering another.
// With $KORVAMON_SHOT_DIR set each dialog is also saved there as <dialog>-<language>.png.
#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

#include "all_dialog_templates.h"
#include "korva/debug_log.h"
#include "korva/gui/qt_canvas.h"
#include "korva/gui/qt_dialog.h"
#include "korva/lang/language.h"
#include "korva/user_interface.h"

using namespace korva;

namespace {

// As every dialog of the program opens: built from its template, then given the texts of the
// language before its own procedure starts.
struct Translating : DialogProcedure {
  const lang::Language& language;
  const DialogTemplate& templ;
  Translating(const lang::Language& l, const DialogTemplate& t) : language(l), templ(t) {}
  void onInit(DialogContext& ctx) override { lang::applyDialogTexts(ctx, language, templ); }
};

bool showsText(QWidget* w) { return qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w); }

}  // namespace

// Rectangles of two controls that overlap already in the template are the template's affair.
bool hintsOverlap(const ControlTemplate& a, const ControlTemplate& b) {
  return a.rect.left < b.rect.right && b.rect.left < a.rect.right && a.rect.top < b.rect.bottom &&
         b.rect.top < a.rect.bottom;
}

TEST(DialogLayout, EveryTemplateIsReadable) {
  for (const DialogTemplate& original : lang::test::allDialogTemplates()) {
    for (int language : {lang::German, lang::English, lang::French, lang::Italian, lang::Russian}) {
      const DialogTemplate& t = original;
      lang::Language lang;
      MemoryDebugLog log;
      lang.switchTo(language, nullptr, log);
      Translating procedure(lang, t);
      gui::QtDialog d(t, procedure);
      ASSERT_TRUE(d.start());
      d.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
      const QRect inside = d.rect();
      std::vector<const ControlTemplate*> placed;
      for (const ControlTemplate& c : t.controls) {
        QWidget* w = d.widget(c.id);
        if (!w->isVisible()) continue;
        const std::string name = "dialog " + std::to_string(t.id) + " control " + std::to_string(c.id) +
                                 " language " + std::to_string(language);
        EXPECT_TRUE(inside.contains(w->geometry())) << name;
        auto* label = qobject_cast<QLabel*>(w);
        auto* button = qobject_cast<QAbstractButton*>(w);
        if (!c.label.empty() && label && !label->wordWrap())
          EXPECT_LE(label->sizeHint().width(), label->width()) << name << " cuts off \"" << label->text().toStdString() << "\"";
        if (!c.label.empty() && button) {
          // A push button's size hint has a minimum width; its text is what must fit.
          const int needed = qobject_cast<QPushButton*>(w) ? button->fontMetrics().horizontalAdvance(button->text()) + 6
                                                           : button->sizeHint().width();
          EXPECT_LE(needed, button->width()) << name << " cuts off \"" << button->text().toStdString() << "\"";
          EXPECT_LE(button->sizeHint().height(), button->height() + 2) << name << " has more lines than room";
        }
        if (c.kind != ControlKind::GroupBox) placed.push_back(&c);
      }
      for (std::size_t i = 0; i < placed.size(); ++i)
        for (std::size_t k = i + 1; k < placed.size(); ++k) {
          if (hintsOverlap(*placed[i], *placed[k])) continue;
          const QRect a = d.widget(placed[i]->id)->geometry(), b = d.widget(placed[k]->id)->geometry();
          EXPECT_FALSE(a.adjusted(1, 1, -1, -1).intersects(b.adjusted(1, 1, -1, -1)))
              << "dialog " << t.id << ": " << placed[i]->id << " covers " << placed[k]->id;
        }
      if (const char* dir = std::getenv("KORVAMON_SHOT_DIR"); dir && *dir)
        d.grab().save(QString::fromStdString(std::string(dir) + "/" + std::to_string(t.id) + "-" +
                                             std::to_string(language) + ".png"));
    }
  }
}
