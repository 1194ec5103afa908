// Entry of the version check: decides whether syminfo is shadowed script-wide, then walks the code.
#include "analysis/version_check.hpp"

#include "analysis/version_availability.hpp"

namespace duru {

Status check_version_availability(const Program& program) {
  // A top-level declaration of syminfo anywhere (also inside top-level if statements and loops), or an
  // import under that alias, hides the built-in namespace for the whole script.
  bool shadowed = false;
  for (const auto& imp : program.imports) shadowed = shadowed || imp.alias == "syminfo";
  for (std::size_t i = 0; !shadowed && i < program.statements.size(); ++i) {
    shadowed = block_shadows_syminfo(program.statements[i]);
  }
  const VersionCheckContext context{program, shadowed};
  for (const auto& arg : program.declaration_args) {
    DURU_TRY(check_version_availability_expression(*arg.value, context, shadowed));
  }
  return check_version_availability_statements(program.statements, context, shadowed);
}

}  // namespace duru
