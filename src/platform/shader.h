// The renderer's one shader program: a vertex stage that maps DIPs to clip space and a fragment
// stage with four modes (solid shapes by signed distance, text coverage, images, the backdrop).
// Compiled from source at start-up. Every mode outputs premultiplied colour, so one blend
// (ONE, ONE_MINUS_SRC_ALPHA) composites shapes, text and premultiplied images alike.
#pragma once

#include <string>

namespace gl {
struct Api;
}

namespace shader {

// Vertex attribute locations, in the order of Renderer::Vertex.
enum Attribute : unsigned { kPos = 0, kUv = 1, kLocal = 2, kShape = 3, kColor = 4, kMode = 5 };

// Compiles and links both stages; 0 on failure with the compiler's or linker's text in *error.
unsigned CompileProgram(const gl::Api& gl, std::string* error);

}  // namespace shader
