// The splash window shown while the program starts.
#pragma once

#include <QWidget>

namespace tarnwell {

class TFrmFlash : public QWidget {
  Q_OBJECT

 public:
  explicit TFrmFlash(QWidget *parent = nullptr);

 protected:
  void paintEvent(QPaintEvent *event) override;
};

}  // namespace tarnwell
