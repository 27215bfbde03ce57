/*
 * Defines ExternalValueItem's virtual destructor out of line; defaulted, it releases nothing.
 */
#include "capsdb/model/external_value_item.h"

namespace capsdb {

ExternalValueItem::~ExternalValueItem() = default;

}  // namespace capsdb
