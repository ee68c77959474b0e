/*
 * Builds the shared form font and measures, widens and marks control captions. FormFont registers
 * Tahoma's fallbacks once per process, and UseFormFontThroughout applies the font to every
 * descendant. Captions are measured with mnemonic ampersands removed, matching how GiveMnemonics
 * adds them. FitCaption compares that drawn width with the room the style leaves inside the
 * control.
 */
#include "widgets/form_style.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include "common/app_names.h"
#include "i18n/lang_store.h"

QFont FormFont() {
  // Where Tahoma is missing, narrow faces keep the designed captions inside their controls.
  static const bool substituted = [] {
    QFont::insertSubstitutions(
        "Tahoma", {"Liberation Sans Narrow", "DejaVu Sans Condensed", "Liberation Sans", "Arial"});
    return true;
  }();
  (void)substituted;
  QFont font("Tahoma");
  // A pixel size, not a point size, so the height does not follow the screen's font DPI setting.
  font.setPixelSize(11);
  return font;
}

void UseFormFontThroughout(QWidget* window) {
  for (QWidget* control : window->findChildren<QWidget*>()) {
    QFont f = FormFont();
    f.setBold(control->font().bold());
    control->setFont(f);
  }
}

void SetCharset(QWidget* control) {
  // The font's character set is one byte wide, so -1 arrives as 255.
  control->setProperty("charset", static_cast<int>(static_cast<uint8_t>(LangStore().Charset())));
}

QString VersionCaption() {
  return QString::fromStdString(AppTitle) + " " + QStringLiteral(KRT_VERSION_TEXT);
}

namespace {

// The text as drawn: a mnemonic's "&" (on a button, or a label with a buddy) takes no room.
QString WithoutMnemonic(QString text) {
  // A doubled "&&" draws one "&", so it is held on character 0x1 while the single ones are
  // removed. Example: "Save && &Quit" gives "Save & Quit".
  text.replace(QLatin1String("&&"), QChar(0x1));
  text.remove(QLatin1Char('&'));
  text.replace(QChar(0x1), QLatin1Char('&'));
  return text;
}

QString CaptionText(const QWidget* control) {
  if (const auto* label = qobject_cast<const QLabel*>(control))
    return label->buddy() ? WithoutMnemonic(label->text()) : label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(control))
    return WithoutMnemonic(button->text());
  return QString();
}

}  // namespace

int CaptionWidth(const QWidget* control) {
  const QString text = CaptionText(control);
  if (text.isEmpty()) return 0;
  return QFontMetrics(control->font()).horizontalAdvance(text);
}

int CaptionRoom(const QWidget* control) {
  if (const auto* label = qobject_cast<const QLabel*>(control))
    return label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent());
  QStyleOptionButton option;
  option.initFrom(control);
  option.text = CaptionText(control);
  QStyle::SubElement element = QStyle::SE_PushButtonContents;
  if (qobject_cast<const QCheckBox*>(control)) element = QStyle::SE_CheckBoxContents;
  if (qobject_cast<const QRadioButton*>(control)) element = QStyle::SE_RadioButtonContents;
  return control->style()->subElementRect(element, &option, control).width();
}

void FitCaption(QWidget* control) {
  control->ensurePolished();
  // Example: a caption 90 wide with 80 of room grows the control by 10, and one that fits leaves
  // it untouched.
  const int missing = CaptionWidth(control) - CaptionRoom(control);
  if (missing > 0) control->resize(control->width() + missing, control->height());
}

void GiveMnemonics(const std::vector<QAbstractButton*>& buttons) {
  QString taken;
  for (QAbstractButton* button : buttons) {
    const QString text = WithoutMnemonic(button->text());
    qsizetype at = -1;
    // The first pass takes only letters that start a word (at index 0 or after a non-letter), and
    // the second takes any free letter. Example: with "s" taken, "Save as" gets the "a" of "as".
    for (qsizetype i = 0; i < text.size() && at < 0; ++i)
      if (text[i].isLetter() && (i == 0 || !text[i - 1].isLetter()) &&
          !taken.contains(text[i].toLower()))
        at = i;
    for (qsizetype i = 0; i < text.size() && at < 0; ++i)
      if (text[i].isLetter() && !taken.contains(text[i].toLower())) at = i;
    if (at < 0) continue;
    taken += text[at].toLower();
    QString marked = text;
    marked.replace(QLatin1Char('&'), QLatin1String("&&"));
    // Each "&" before the letter was doubled.
    marked.insert(at + text.left(at).count(QLatin1Char('&')), QLatin1Char('&'));
    button->setText(marked);
  }
}
