#version 110
// The face colour, lit by the first light.
varying vec3 normal;
varying vec3 toLight;
void main()
{
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    normal = normalize(gl_NormalMatrix * gl_Normal);
    toLight = normalize(gl_LightSource[0].position.xyz - eye.xyz * gl_LightSource[0].position.w);
    gl_Position = ftransform();
}
