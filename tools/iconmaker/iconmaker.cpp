// krt-iconmaker BANNER OUT_DIR NAME SIZE...: writes OUT_DIR/SIZExSIZE/NAME.png for each size,
// drawn from the banner: a square of its background where the road bends, with the banner's
// own "K" over it.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Where the banner (428x69) holds the parts of the icon.
const QRect kRoadSquare(300, 0, 69, 69);
const QRect kLetterK(16, 11, 20, 24);

QImage DrawIcon(const QImage& banner, int size) {
  QImage icon(size, size, QImage::Format_ARGB32);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setRenderHint(QPainter::Antialiasing);
  // Rounded corners, as the desktop's other application icons have.
  QPainterPath shape;
  const double radius = size * 0.18;
  shape.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
  p.setClipPath(shape);
  p.drawImage(QRect(0, 0, size, size), banner, kRoadSquare);
  // Only the letter's light pixels lighten the background; the banner's dark blue stays out.
  p.setCompositionMode(QPainter::CompositionMode_Lighten);
  const int letterHeight = size * 58 / 100;
  const int letterWidth = letterHeight * kLetterK.width() / kLetterK.height();
  p.drawImage(QRect(size * 14 / 100, size * 10 / 100, letterWidth, letterHeight), banner, kLetterK);
  return icon;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: krt-iconmaker BANNER OUT_DIR NAME SIZE...\n");
    return 2;
  }
  const QImage banner(QString::fromLocal8Bit(argv[1]));
  if (banner.isNull() || !banner.rect().contains(kRoadSquare) ||
      !banner.rect().contains(kLetterK)) {
    std::fprintf(stderr, "krt-iconmaker: %s is not the 428x69 banner\n", argv[1]);
    return 1;
  }
  const std::filesystem::path out = argv[2];
  const std::string name = argv[3];
  for (int i = 4; i < argc; ++i) {
    const int size = std::stoi(argv[i]);
    const std::string sizeName = std::to_string(size) + "x" + std::to_string(size);
    std::filesystem::create_directories(out / sizeName);
    const std::string file = (out / sizeName / (name + ".png")).string();
    if (!DrawIcon(banner, size).save(QString::fromStdString(file), "PNG")) {
      std::fprintf(stderr, "krt-iconmaker: cannot write %s\n", file.c_str());
      return 1;
    }
  }
  return 0;
}
