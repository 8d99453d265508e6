// The thumbnail browser's items without a view: order and descriptions of a load, rows, drag and moves.
#include <gtest/gtest.h>

#include <QMimeData>

#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/posters/OrraMediaPoster.h"
#include "src/project/src/models/ImageBrowserModel.h"
#include "src/project/src/models/MediaDragData.h"
#include "support/LibraryTestSupport.h"

namespace {

using BrowserMediaList = ImageBrowserModel::MediaList;

// The file name is made up and never written, so the media is offline in the browser. Each clip is
// dated noon on 2009-05-day and is 2048 bytes.
std::shared_ptr<OrraMedia> clip(const QString& title, int day) {
  auto m = OrraMedia::create();
  m->setTitle(title);
  m->setFileName(title + ".MTS");
  m->setFileSize(QVariant(qint64(2048)));
  m->setDateFilesystem(QDateTime(QDate(2009, 5, day), QTime(12, 0)));
  return m;
}


QStringList modelTitles(const ImageBrowserModel& model) {
  QStringList out;
  for (const auto& item : model.items()) out << item.title;
  return out;
}

QStringList mediaTitles(const BrowserMediaList& list) {
  QStringList out;
  for (const auto& m : list) out << m->title();
  return out;
}

}  // namespace

class ImageBrowserModelTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // ASSERT in SetUp stops the test when the library cannot be opened.
    ASSERT_TRUE(openLibrary());
  }
  void show(const BrowserMediaList& list, bool posters) {
    // prepareItems orders and describes the media, and setItems stores the items with the poster
    // flag that posterDisplay reports.
    model_.setItems(ImageBrowserModel::prepareItems(list, posters), posters);
  }

  ImageBrowserModel model_;
};

TEST_F(ImageBrowserModelTest, LoadsOrderMediaByFileDateAndPostersByFirstDate) {
  // The clips are given out of order and come back sorted by file date.
  show({clip("c", 3), clip("a", 1), clip("b", 2)}, false);
  EXPECT_EQ(modelTitles(model_), QStringList({"a", "b", "c"}));
  EXPECT_FALSE(model_.posterDisplay());
  EXPECT_TRUE(model_.items()[0].offline);  // no such file

  // The posters are sorted by first date, not by the order given. The subtitle holds a range
  // joined by " - " and ends with the last argument, 12, after four spaces.
  show({librarytest::eventPoster("May", 4, 6, 2), librarytest::eventPoster("April", 1, 3, 12)}, true);
  EXPECT_EQ(modelTitles(model_), QStringList({"April", "May"}));
  EXPECT_TRUE(model_.posterDisplay());
  const QString subtitle = model_.items()[0].subtitle;
  EXPECT_TRUE(subtitle.contains(" - ")) << subtitle;
  EXPECT_TRUE(subtitle.endsWith("    12")) << subtitle;
  EXPECT_FALSE(model_.items()[0].offline);  // posters have no file to miss
}

TEST_F(ImageBrowserModelTest, MediaAtRowsComeInAscendingOrderOrAllForNoRows) {
  show({clip("a", 1), clip("b", 2), clip("c", 3)}, false);
  // No row list gives no result and an empty list gives all media. Rows are sorted ascending, and
  // out-of-range rows such as -1 and 3 are dropped.
  EXPECT_FALSE(model_.mediaAtRows(std::nullopt));
  EXPECT_EQ(mediaTitles(*model_.mediaAtRows(QList<int>{})), QStringList({"a", "b", "c"}));
  EXPECT_EQ(mediaTitles(*model_.mediaAtRows(QList<int>{1})), QStringList({"b"}));
  EXPECT_EQ(mediaTitles(*model_.mediaAtRows(QList<int>{2, 0})), QStringList({"a", "c"}));
  EXPECT_EQ(mediaTitles(*model_.mediaAtRows(QList<int>{-1, 3})), QStringList());
  EXPECT_EQ(mediaTitles(model_.allMedia()), QStringList({"a", "b", "c"}));
}

TEST_F(ImageBrowserModelTest, MediaDragAsTheirKeysPostersDoNotAndMovesKeepOrder) {
  BrowserMediaList list;
  for (int i = 0; i < 5; ++i) {
    auto m = clip(QString("m%1").arg(i), i + 1);
    // Each clip is saved so that it has a primary key, which is what the drag data carries.
    ASSERT_TRUE(m->save());
    list.append(m);
  }
  show(list, false);
  std::unique_ptr<QMimeData> data(model_.mimeData({model_.index(0), model_.index(2), model_.index(4)}));
  ASSERT_TRUE(data);
  EXPECT_EQ(mediadrag::decode(data->data(OrraMediaItemsDropType)),
            QList<int>({list[0]->pk(), list[2]->pk(), list[4]->pk()}));

  // Rows 1 and 3 are taken out and put back before m4 in their own order, giving m0 m2 m1 m3 m4.
  model_.moveItems({1, 3}, 4);
  EXPECT_EQ(modelTitles(model_), QStringList({"m0", "m2", "m1", "m3", "m4"}));
  // A drop of the browser's own items moves them.
  std::unique_ptr<QMimeData> first(model_.mimeData({model_.index(0)}));
  // Dropping the first row at row 5, the end, moves m0 after m4.
  model_.dropMimeData(first.get(), Qt::CopyAction, 5, 0, QModelIndex());
  EXPECT_EQ(modelTitles(model_), QStringList({"m2", "m1", "m3", "m4", "m0"}));

  show({librarytest::eventPoster("April", 1, 3, 1)}, true);
  // A poster gives no drag data and cannot be dragged.
  EXPECT_EQ(model_.mimeData({model_.index(0)}), nullptr);
  EXPECT_FALSE(model_.flags(model_.index(0)) & Qt::ItemIsDragEnabled);
}
