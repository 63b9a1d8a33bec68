#version 110
// Diffuse and normal maps without an environment.
uniform float textureScale;
varying vec3 normal;
varying vec3 tangent;
varying vec3 toLight;
void main()
{
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    normal = normalize(gl_NormalMatrix * gl_Normal);
    vec3 axis = abs(normal.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    tangent = normalize(cross(axis, normal));
    toLight = normalize(gl_LightSource[0].position.xyz - eye.xyz * gl_LightSource[0].position.w);
    gl_TexCoord[0] = vec4(gl_MultiTexCoord0.xy * textureScale, 0.0, 1.0);
    gl_Position = ftransform();
}
