#pragma once
// The product pictures compiled into the program.

#include <QPixmap>

// The banner across the top of the configuration and folder windows (428 x 69).
QPixmap BannerPicture();
// The footer strip at the bottom of those windows (428 x 42).
QPixmap FooterPicture();
