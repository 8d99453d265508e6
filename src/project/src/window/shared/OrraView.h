#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

// A plain view that fills itself with one colour; with none set it fills
// with the painter's current colour.
class OrraView : public QWidget {
  Q_OBJECT
 public:
  explicit OrraView(QWidget* parent = nullptr);

  // The caller redraws.
  void setColour(const QColor& colour) { useColour_ = colour; }
  std::optional<QColor> colour() const { return useColour_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QColor> useColour_;
};
