#include "capsdb/xml/xml_path_evaluator.h"
