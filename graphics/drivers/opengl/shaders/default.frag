#version 110
uniform vec4 matColor;
varying vec3 normal;
varying vec3 toLight;
void main()
{
    float lit = 0.35 + 0.65 * max(dot(normalize(normal), normalize(toLight)), 0.0);
    gl_FragColor = vec4(matColor.rgb * lit, matColor.a);
}
