#include "widgets/pictures.h"

#include <QtGlobal>

static void InitPictures() {
  // The resource lives in a static library, so it has to be registered by hand once.
  static const bool done = [] {
    Q_INIT_RESOURCE(krt_pictures);
    return true;
  }();
  (void)done;
}

QPixmap BannerPicture() {
  InitPictures();
  return QPixmap(":/krt/pictures/banner.png");
}

QPixmap FooterPicture() {
  InitPictures();
  return QPixmap(":/krt/pictures/footer.png");
}
