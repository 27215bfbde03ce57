#include "capsdb/custom/support_features.h"

#include <gtest/gtest.h>

#include <string>

#include "capsdb/host/host_services.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/storage_item.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

// An item of a type tag that no item class knows, whatever the tag names
// and whatever follows it, is not made from the archive: nothing is read,
// nothing is added.
TEST(SupportFeaturesFromArchiveTest, UnknownTagsGiveNoItemAndReadNothing) {
    BinaryArchive written;
    StorageItem(u"supportduplex", u"attribute", u"on").Serialize(written);
    HostServices services{u"tester"};
    for (const std::u16string tag :
         {u"supportduplex", u"supportcollate", u"enablecollate", u"table", u"Storage", u""}) {
        SCOPED_TRACE(testing::PrintToString(tag));
        BinaryArchive archive = test::ReadableArchive(written.Data());
        CapsModel model;
        model.AddItem(std::make_unique<StorageItem>(u"kept", u"attribute", u"1"));
        EXPECT_EQ(AddSupportFeaturesFromArchive(tag, archive, model, &services), nullptr);
        EXPECT_EQ(archive.ReadPosition(), 0u);
        EXPECT_EQ(archive.Remaining(), written.Data().size());
        EXPECT_EQ(model.ItemCount(), 1u);
    }
}

}  // namespace
}  // namespace capsdb
