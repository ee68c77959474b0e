#include "form_style.h"

#include <QWidget>

#include "lang_store.h"
#include "working_state.h"

QFont FormFont() {
  // Where Tahoma is missing, narrow faces keep the designed captions inside their controls.
  static const bool substituted = [] {
    QFont::insertSubstitutions(
        "Tahoma", {"Liberation Sans Narrow", "DejaVu Sans Condensed", "Liberation Sans", "Arial"});
    return true;
  }();
  (void)substituted;
  QFont font("Tahoma");
  font.setPixelSize(11);
  return font;
}

void SetCharset(QWidget* control) {
  // The font's character set is one byte wide, so -1 arrives as 255.
  control->setProperty("charset", static_cast<int>(static_cast<uint8_t>(LangStore().Charset())));
}

QString VersionCaption() {
  return QString::fromStdString(AppTitle) + " " + QStringLiteral(KRT_VERSION_TEXT);
}
