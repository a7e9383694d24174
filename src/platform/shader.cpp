/*
 * Builds the renderer's GL program either from source or from a program binary kept on disk.
 * LoadProgram chooses the path: it asks whether the driver offers binaries, derives a key from the
 * driver's identity and both sources, then tries the file through UnpackProgramCache and
 * ProgramFromBinary. On any miss it compiles with the retrievable hint, and SaveBinary writes a
 * fresh file through PackProgramCache. The same GLSL strings feed both the compile and the key, so
 * editing them makes old files miss.
 */
#include "platform/shader.h"

#include "core/crypto.h"
#include "core/files.h"
#include "core/log.h"
#include "platform/gl_api.h"

namespace shader {

namespace {

// Maps DIP positions to clip space: the position is shifted down by originY, scaled to pixels,
// normalised, and y is flipped so that DIP y grows downward. With viewport 800x600, scale 2 and
// originY 0, inPos (200, 0) gives (0, -1) before the flip and lands at clip (0, 1), the top
// centre.
constexpr const char* kVertex = R"glsl(#version 330 core
layout(std140) uniform Globals {
  vec2 viewport;  // render target in pixels
  float scale;    // pixels per DIP
  float originY;  // DIPs from the top of the window to the toolkit's origin
  vec4 bdMouse;
  vec4 bdClick;
  vec4 bdParams;
};
layout(location = 0) in vec2 inPos;
layout(location = 1) in vec2 inUv;
layout(location = 2) in vec2 inLocal;
layout(location = 3) in vec4 inShape;
layout(location = 4) in vec4 inColor;
layout(location = 5) in float inMode;
out vec2 vUv;
out vec2 vLocal;
flat out vec4 vShape;
out vec4 vColor;
flat out float vMode;
void main() {
  vec2 p = (inPos + vec2(0.0, originY)) * scale / viewport * 2.0 - 1.0;
  gl_Position = vec4(p.x, -p.y, 0.0, 1.0);
  vUv = inUv;
  vLocal = inLocal;
  vShape = inShape;
  vColor = inColor;
  vMode = inMode;
}
)glsl";

// Picks its output by vMode: above 2.5 the backdrop, with time in vShape.x and inversion in
// vShape.y; above 1.5 a tinted image; above 0.5 text, whose coverage is the texture's red channel;
// otherwise a solid shape. ShapeMask measures in DIPs and multiplies the signed distance by scale
// to get pixels. With half size (10, 5) and radius 3 at local (10, 0), q = (3, -2), d = 0, and
// coverage is 0.5 on the edge. A shape.x of zero or less skips the mask.
constexpr const char* kFragment = R"glsl(#version 330 core
layout(std140) uniform Globals {
  vec2 viewport;
  float scale;
  float originY;
  vec4 bdMouse;   // pointer uv, strength
  vec4 bdClick;   // click uv, age in seconds (negative: none)
  vec4 bdParams;  // intro progress, effect strength
};
uniform sampler2D tex;
in vec2 vUv;
in vec2 vLocal;
flat in vec4 vShape;
in vec4 vColor;
flat in float vMode;
out vec4 outColor;

const vec2 kAspect = vec2(1.777, 1.0);
// centre u, centre v, radius of influence, twist direction
const vec4 kVortex[4] = vec4[4](vec4(0.025, 0.105, 0.30, 1.0), vec4(0.905, 0.150, 0.28, -1.0),
                                vec4(0.060, 0.800, 0.30, -1.0), vec4(0.975, 0.885, 0.25, 1.0));

// Coverage of a rounded rectangle (or a ring of width shape.w inside its edge), anti-aliased over
// one pixel.
float ShapeMask(vec2 local, vec4 shape) {
  if (shape.x <= 0.0) return 1.0;
  float r = min(shape.z, min(shape.x, shape.y));
  vec2 q = abs(local) - shape.xy + r;
  float d = (length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r) * scale;
  float coverage = clamp(0.5 - d, 0.0, 1.0);
  if (shape.w > 0.0) coverage *= clamp(0.5 + d + shape.w * scale, 0.0, 1.0);
  return coverage;
}

vec2 Direction(vec2 d, float r) { return r > 1e-4 ? d / r : vec2(0.0); }

vec4 Backdrop(vec2 uv, float t, float invert, vec4 color) {
  float fx = bdParams.y;
  vec2 offset = vec2(0.0);
  float glow = 0.0;
  float haze = 0.0;
  float reveal = 0.0;
  for (int k = 0; k < 4; ++k) {
    vec2 c = kVortex[k].xy;
    float rho = kVortex[k].z;
    float s = kVortex[k].w;
    float fk = float(k);
    vec2 d = (uv - c) * kAspect;
    float r = length(d);
    float f = 1.0 - smoothstep(0.0, rho, r);
    f *= f;
    float angle = s * 0.6 * f * sin(0.42 * t + 1.7 * fk);
    float ca = cos(angle), sa = sin(angle);
    vec2 rd = vec2(d.x * ca - d.y * sa, d.x * sa + d.y * ca);
    rd += Direction(d, r) * 0.0035 * f * sin(90.0 * r - 1.6 * t + fk);
    offset += (rd - d) / kAspect;
    glow += 0.22 * f * sin(0.5 * t + 2.1 * fk);
    float da = atan(d.y, d.x) - (s * 0.9 * t + 1.3 * fk);
    da -= 6.28318531 * floor((da + 3.14159265) / 6.28318531);
    float turn = clamp(1.6 * sin(0.55 * t - 1.5708 * fk) - 0.3, 0.0, 1.0);
    float band = smoothstep(0.02, 0.08, r) * (1.0 - smoothstep(0.6 * rho, 1.1 * rho, r));
    glow += 1.4 * turn * band * exp(-da * da / 0.08);
    haze += f * f * (0.6 + 0.4 * sin(0.6 * t + 1.9 * fk));
    reveal = max(reveal, 1.0 - smoothstep(1.35 * bdParams.x - 0.1, 1.35 * bdParams.x, r));
  }
  if (bdMouse.z > 0.001) {
    vec2 dm = (uv - bdMouse.xy) * kAspect;
    float rm = length(dm);
    float env = exp(-rm * rm / 0.012) * bdMouse.z;
    offset += Direction(dm, rm) / kAspect * 0.0045 * fx * env * sin(140.0 * rm - 7.0 * t);
    glow += 0.35 * env;
  }
  if (bdClick.z >= 0.0 && bdClick.z < 1.8) {
    vec2 dc = (uv - bdClick.xy) * kAspect;
    float rc = length(dc);
    float R = 0.55 * bdClick.z;
    float life = 1.0 - bdClick.z / 1.8;
    float w = exp(-(rc - R) * (rc - R) / 0.0012) * life * life;
    offset += Direction(dc, rc) / kAspect * 0.014 * fx * w;
    glow += 0.9 * w;
  }
  vec3 col = texture(tex, uv + offset).rgb;
  float proj = 0.62 * uv.x + 0.38 * uv.y;
  float sweep = fract(t / 19.0) * 2.4 - 0.7;
  glow += 0.45 * exp(-(proj - sweep) * (proj - sweep) / 0.0035);
  col *= max(0.0, 1.0 + glow * fx);
  float hue = 0.5 + 0.5 * sin(0.07 * t + 2.2 * uv.x + 1.3 * uv.y);
  col *= mix(vec3(1.0), mix(vec3(0.78, 0.88, 1.0), vec3(0.88, 0.80, 1.0), hue), 0.35);
  col += vec3(0.30, 0.34, 0.55) * 0.07 * fx * haze * (1.0 - invert);
  if (bdParams.x < 1.0) col *= reveal;
  if (invert > 0.5) col = 1.0 - 0.8 * col;
  col *= color.rgb;
  return vec4(col * color.a, color.a);
}

void main() {
  vec4 c = vColor;
  if (vMode > 2.5) {
    outColor = Backdrop(vUv, vShape.x, vShape.y, c);
  } else if (vMode > 1.5) {
    // Image texels are premultiplied; the tint is straight.
    outColor = texture(tex, vUv) * vec4(c.rgb * c.a, c.a) * ShapeMask(vLocal, vShape);
  } else if (vMode > 0.5) {
    float a = c.a * texture(tex, vUv).r;
    outColor = vec4(c.rgb * a, a);
  } else {
    float a = c.a * ShapeMask(vLocal, vShape);
    outColor = vec4(c.rgb * a, a);
  }
}
)glsl";

// The compiler's or linker's text for a shader or program, "?" when it gives none.
template <typename GetIv, typename GetLog>
std::string InfoLog(GLuint object, GetIv get_iv, GetLog get_log) {
  // The reported length counts the terminating null, so 1 or less means the driver has no text.
  GLint length = 0;
  get_iv(object, GL_INFO_LOG_LENGTH, &length);
  if (length <= 1) return "?";
  std::string log(static_cast<size_t>(length), '\0');
  get_log(object, length, nullptr, log.data());
  // Cut at the first null, because the text written can be shorter than the length asked for.
  log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
  return log.empty() ? "?" : log;
}

unsigned CompileStage(const gl::Api& gl, GLenum stage, const char* source, std::string* error) {
  const GLuint shader = gl.CreateShader(stage);
  if (!shader) {
    *error = "?";
    return 0;
  }
  gl.ShaderSource(shader, 1, &source, nullptr);
  gl.CompileShader(shader);
  GLint ok = GL_FALSE;
  gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  // On failure the shader object is deleted here, so the caller owns nothing when 0 comes back.
  if (ok == GL_TRUE) return shader;
  *error = InfoLog(shader, gl.GetShaderiv, gl.GetShaderInfoLog);
  gl.DeleteShader(shader);
  return 0;
}

}  // namespace

unsigned CompileProgram(const gl::Api& gl, std::string* error, bool retrievable) {
  std::string stage_error;
  const GLuint vs = CompileStage(gl, GL_VERTEX_SHADER, kVertex, &stage_error);
  if (!vs) {
    *error = "VS compile failed: " + stage_error;
    return 0;
  }
  const GLuint fs = CompileStage(gl, GL_FRAGMENT_SHADER, kFragment, &stage_error);
  // The vertex shader already compiled is released, so a failed fragment stage leaves no shader
  // objects behind.
  if (!fs) {
    gl.DeleteShader(vs);
    *error = "PS compile failed: " + stage_error;
    return 0;
  }
  const GLuint program = gl.CreateProgram();
  gl.AttachShader(program, vs);
  gl.AttachShader(program, fs);
  // The hint has to come before linking, because the driver decides at link time whether to keep a
  // binary it can hand back.
  if (retrievable) gl.ProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
  gl.LinkProgram(program);
  // A shader still attached outlives its deletion, and with it what the compiler made of it: the
  // linked program needs neither.
  gl.DetachShader(program, vs);
  gl.DetachShader(program, fs);
  gl.DeleteShader(vs);
  gl.DeleteShader(fs);
  // This is the program's only shader: the compiler's tables (the software driver keeps its
  // built-in function library, about 6 MB) can go. A later compile would build them again.
  if (gl.ReleaseShaderCompiler) gl.ReleaseShaderCompiler();
  GLint ok = GL_FALSE;
  gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok == GL_TRUE) return program;
  *error = "Shader link failed: " + InfoLog(program, gl.GetProgramiv, gl.GetProgramInfoLog);
  gl.DeleteProgram(program);
  return 0;
}

namespace {

// Every cache file starts with this line. A file that starts any other way is ignored and is
// written over after compiling.
constexpr std::string_view kCacheMagic = "VelmoraDesktop shader cache 1\n";
// A binary larger than this is not the one this program's two small stages make.
constexpr size_t kMaxBinary = size_t{16} << 20;

// Bytes go out little-endian whatever the host's byte order, so 0x01020304 is written as 04 03 02
// 01.
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads the first four bytes back in that order; the caller must make sure four are there.
uint32_t GetU32(std::string_view in) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<unsigned char>(in[i])} << (8 * i);
  return v;
}

// Drains the GL error queue, stopping after eight reads so the loop ends even if errors keep being
// reported.
void ClearErrors(const gl::Api& gl) {
  for (int i = 0; i < 8 && gl.GetError() != GL_NO_ERROR; ++i) {
  }
}

// Whether the driver can hand out and take back program binaries. Asking a driver without them
// for the count raises an error, which is cleared.
bool BinariesOffered(const gl::Api& gl) {
  if (!gl.GetProgramBinary || !gl.ProgramBinary || !gl.ProgramParameteri) return false;
  GLint formats = 0;
  gl.GetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
  ClearErrors(gl);
  return formats > 0;
}

// Vendor, renderer and version, each followed by a newline. A driver update changes the version
// and with it the cache key, so a binary made by another driver is not handed to this one.
std::string DriverName(const gl::Api& gl) {
  std::string name;
  for (GLenum what : {GL_VENDOR, GL_RENDERER, GL_VERSION}) {
    const GLubyte* text = gl.GetString(what);
    name += text ? reinterpret_cast<const char*>(text) : "?";
    name.push_back('\n');
  }
  return name;
}

unsigned ProgramFromBinary(const gl::Api& gl, const CachedProgram& cached) {
  const GLuint program = gl.CreateProgram();
  if (!program) return 0;
  gl.ProgramBinary(program, cached.format, cached.binary.data(),
                   static_cast<GLsizei>(cached.binary.size()));
  GLint ok = GL_FALSE;
  gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok == GL_TRUE) return program;
  // A format the driver does not know is an error besides the failed link.
  ClearErrors(gl);
  gl.DeleteProgram(program);
  return 0;
}

void SaveBinary(const gl::Api& gl, unsigned program, const std::string& key,
                const std::string& path) {
  GLint length = 0;
  gl.GetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
  // The same bound that reading applies, so nothing is written that LoadProgram would refuse as
  // too large.
  if (length <= 0 || static_cast<size_t>(length) > kMaxBinary) {
    Log("The driver gave no shader binary to keep");
    return;
  }
  std::string binary(static_cast<size_t>(length), '\0');
  GLsizei written = 0;
  GLenum format = 0;
  gl.GetProgramBinary(program, length, &written, &format, binary.data());
  if (written <= 0) {
    Log("The driver gave no shader binary to keep");
    return;
  }
  binary.resize(static_cast<size_t>(written));
  if (!WriteFileAtomic(path, PackProgramCache(key, format, binary))) {
    Log("The shader cache could not be written");
  }
}

}  // namespace

std::string ProgramCacheKey(std::string_view driver) {
  // A null byte separates the driver text from each source, so text moved across a boundary
  // changes the digest input.
  std::string identity(driver);
  for (const char* source : {kVertex, kFragment}) {
    identity.push_back('\0');
    identity += source;
  }
  return Sha256(identity);
}

std::string PackProgramCache(std::string_view key, uint32_t format, std::string_view binary) {
  // Format and length go in as four little-endian bytes each, between the key and the binary's
  // digest. The fixed header is therefore the magic, the key, 8 bytes and the digest.
  std::string out(kCacheMagic);
  out += key;
  PutU32(out, format);
  PutU32(out, static_cast<uint32_t>(binary.size()));
  out += Sha256(binary);
  out += binary;
  return out;
}

std::optional<CachedProgram> UnpackProgramCache(std::string_view file, std::string_view key) {
  // Everything before the binary has a fixed size, so a shorter file cannot hold a binary and is
  // refused before any field is read.
  const size_t header = kCacheMagic.size() + kSha256Size + 8 + kSha256Size;
  if (key.size() != kSha256Size || file.size() < header ||
      file.substr(0, kCacheMagic.size()) != kCacheMagic) {
    return std::nullopt;
  }
  file.remove_prefix(kCacheMagic.size());
  if (file.substr(0, kSha256Size) != key) return std::nullopt;
  file.remove_prefix(kSha256Size);
  CachedProgram cached;
  cached.format = GetU32(file);
  const uint32_t length = GetU32(file.substr(4));
  const std::string_view digest = file.substr(8, kSha256Size);
  const std::string_view binary = file.substr(8 + kSha256Size);
  // The stored length must equal the bytes left exactly. A file cut at 900 bytes of a 1000-byte
  // binary, or one with bytes appended, fails here before any digest is computed.
  if (length == 0 || binary.size() != length || Sha256(binary) != digest) return std::nullopt;
  cached.binary.assign(binary);
  return cached;
}

unsigned LoadProgram(const gl::Api& gl, const std::string& cache_path, std::string* error,
                     bool* from_cache) {
  // Cleared first so the flag is false on every path except the cached one.
  if (from_cache) *from_cache = false;
  // Without a cache path or binary support, the program is compiled without the retrievable hint
  // and nothing is written.
  if (cache_path.empty() || !BinariesOffered(gl)) return CompileProgram(gl, error);
  const std::string key = ProgramCacheKey(DriverName(gl));
  std::string file;
  if (ReadFileAll(cache_path, file, kMaxBinary + 4096)) {
    if (const std::optional<CachedProgram> cached = UnpackProgramCache(file, key)) {
      if (const unsigned program = ProgramFromBinary(gl, *cached)) {
        if (from_cache) *from_cache = true;
        return program;
      }
      // A refused binary, like a file that does not unpack, leads to a fresh compile whose binary
      // is written to the same path.
      Log("The driver refused the kept shader binary; compiling");
    }
  }
  const unsigned program = CompileProgram(gl, error, true);
  // Only a program that linked is saved. A failed compile leaves any old file as it was and
  // returns 0 with *error set.
  if (program) SaveBinary(gl, program, key, cache_path);
  return program;
}

}  // namespace shader
