// Source-list nodes: leaf lists, key-value forms, tree walks and following title edits.
#include <gtest/gtest.h>

#include "platform/cocoa/NotificationCenter.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraProject.h"
#include "src/project/src/models/ChildNode.h"
#include "src/project/src/models/MediaDragData.h"

namespace {

// Sets the event and project flags independently, so passing false for both yields a node of
// neither kind, which the title-update test uses as its device node.
ChildNode::Ptr leaf(const QString& title, bool event, bool project, int key) {
  ChildNode::Ptr node = ChildNode::createLeaf();
  node->setNodeTitle(title);
  node->setEventNode(event);
  node->setProjectNode(project);
  node->setOrraId(key);
  return node;
}

}  // namespace

TEST(SourceListNodeTest, LeafListsItselfAndKeyValueFormsKeepTheLeafRule) {
  ChildNode::Ptr section = ChildNode::create();
  EXPECT_TRUE(section->children().isEmpty());
  // A node with no children answers the placeholder text, not an empty string.
  EXPECT_EQ(section->description(), "- empty description -");
  ChildNode::Ptr node = leaf("Beach", true, false, 3);
  // A leaf lists itself as its only child, so the count is one rather than zero and the child is
  // the node itself.
  ASSERT_EQ(node->children().size(), 1);
  EXPECT_EQ(node->children().first().get(), node.get());

  // Setting nil for the isLeaf key clears the flag; it is set back so the dictionary below
  // describes a leaf.
  node->setNilValueForKey("isLeaf");
  EXPECT_FALSE(node->isLeaf());
  node->setLeaf(true);

  QVariantMap dict = node->dictionaryRepresentation();
  // A leaf's dictionary has no children entry, because its child list holds only itself.
  EXPECT_FALSE(dict.contains("children"));
  EXPECT_EQ(dict.value("nodeTitle").toString(), "Beach");
  ChildNode::Ptr rebuilt = ChildNode::create();
  // A children entry is added deliberately: initWithDictionary must still follow the leaf flag,
  // ignore the supplied list and leave the rebuilt node as its own child.
  dict.insert("children", QVariantList{QVariantMap{{"nodeTitle", "ignored"}}});
  rebuilt->initWithDictionary(dict);
  ASSERT_TRUE(rebuilt->isLeaf());
  ASSERT_EQ(rebuilt->children().size(), 1);
  EXPECT_EQ(rebuilt->children().first().get(), rebuilt.get());

  section->setChildren({node});
  // copy() answers a base pointer; the cast checks that the copy is still a ChildNode.
  auto copy = std::dynamic_pointer_cast<ChildNode>(section->copy());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->childNodes().size(), 1);
  EXPECT_EQ(copy->dictionaryRepresentation().value("children").toList().size(), 1);

  // Setting the same URL twice keeps the stored string: isSharedWith shows that no new string
  // replaced it.
  node->setURL("/a");
  QString before = node->urlString();
  node->setURL(QStringLiteral("/a"));
  EXPECT_TRUE(before.isSharedWith(node->urlString()));
}

TEST(SourceListNodeTest, TreeWalksFindParentsAndPaths) {
  ChildNode::Ptr devices = ChildNode::create(), events = ChildNode::create();
  ChildNode::Ptr a = leaf("A", true, false, 1), b = leaf("B", true, false, 2), stray = leaf("C", true, false, 9);
  events->setChildren({a, b});
  // devices is at index 0 and events at index 1, so b, the second child of events, has the path
  // {1, 1}.
  BaseNode::List top{devices, events};
  EXPECT_EQ(b->parentFromArray(top), events);
  // A top-level node has no parent within the array, so the answer is nullptr.
  EXPECT_EQ(events->parentFromArray(top), nullptr);
  EXPECT_EQ(b->indexPathInArray(top), QList<int>({1, 1}));
  // A node that appears nowhere in the tree gets an empty path.
  EXPECT_TRUE(stray->indexPathInArray(top).isEmpty());
  EXPECT_TRUE(b->isDescendantOfNodes(top));
  // Top-level nodes are not descendants of the list, although they count as one of its nodes on
  // the next line.
  EXPECT_FALSE(events->isDescendantOfNodes(top));
  EXPECT_TRUE(events->isDescendantOfOrOneOfNodes(top));
  EXPECT_EQ(events->allChildLeafs().size(), 2);
  // Removing a child by raw pointer also clears the removed node's parent link.
  events->removeObjectFromChildren(a.get());
  EXPECT_EQ(events->childNodes().size(), 1);
  EXPECT_EQ(a->parentNode(), nullptr);
}

TEST(SourceListNodeTest, TitleEditsReachOnlyTheMatchingKindAndKey) {
  ChildNode::Ptr event = leaf("Old", true, false, 3), project = leaf("Old", false, true, 3),
                 device = leaf("Old", false, false, 3);
  auto record = OrraEvent::create();
  record->setPk(3);
  // Each check follows a post directly, so the nodes must have handled the notification by the
  // time post returns.
  auto post = [&](const QVariantMap& info) {
    NotificationCenter::defaultCenter().post(OrraTreeBrowserUpdateNotification, QVariant(), info);
  };
  QVariant object = QVariant::fromValue(std::static_pointer_cast<StoredRecord>(record));
  // Without an action type, the notification changes no title.
  post({{kTheOrraObjectKey, object}, {kTheTextKey, "No type"}});
  EXPECT_EQ(event->nodeTitle(), "Old");
  // Only the node that is both an event and has key 3 takes the new title; the project and the
  // plain node with the same key keep theirs.
  post({{kTheOrraObjectKey, object}, {kActionTypeKey, int(INFO_ORRA_EVENT_TITLE_UPDATE)}, {kTheTextKey, "New"}});
  EXPECT_EQ(event->nodeTitle(), "New");
  EXPECT_EQ(project->nodeTitle(), "Old");
  EXPECT_EQ(device->nodeTitle(), "Old");
}

TEST(SourceListNodeTest, DragDataCarriesKeysAndRefusesAnythingElse) {
  EXPECT_EQ(mediadrag::decode(mediadrag::encode({4, 7})), QList<int>({4, 7}));
  // Each input must decode to nothing: empty input, JSON of the wrong shape or element type, and
  // input that is not JSON at all.
  for (const char* bad : {"", "{}", "[1.5]", "[\"3\"]", "[1,", "\x01\x02"}) {
    EXPECT_FALSE(mediadrag::decode(QByteArray(bad))) << bad;
  }
}
