#include "capsdb/custom/model_customizer.h"

namespace capsdb {

ModelCustomizer::ModelCustomizer() = default;

ModelCustomizer::~ModelCustomizer() = default;

}  // namespace capsdb
