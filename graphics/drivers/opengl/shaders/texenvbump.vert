#version 110
// Diffuse and normal maps with a reflected environment; the normal map is
// read in a tangent frame built from the surface normal.
uniform float textureScale;
varying vec3 eyePosition;
varying vec3 normal;
varying vec3 tangent;
varying vec3 toLight;
void main()
{
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    eyePosition = eye.xyz;
    normal = normalize(gl_NormalMatrix * gl_Normal);
    vec3 axis = abs(normal.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    tangent = normalize(cross(axis, normal));
    toLight = normalize(gl_LightSource[0].position.xyz - eye.xyz * gl_LightSource[0].position.w);
    gl_TexCoord[0] = vec4(gl_MultiTexCoord0.xy * textureScale, 0.0, 1.0);
    gl_Position = ftransform();
}
