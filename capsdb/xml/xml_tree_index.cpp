#include "capsdb/xml/xml_tree_index.h"
